/*
 * Builds the main window in code and starts its network side. The constructor creates the menu,
 * the timers and two tab pages of controls, names them, joins their events to the handler methods,
 * and last runs FormCreate, which finds the host address and opens the UDP server and client on
 * it. The order matters, because the later steps use pointers that the earlier ones set. Some
 * controls are never laid out for view but still hold values: FormCreate reads both UDP port
 * numbers from hidden edits.
 */
#include "Unit1.h"

#include "ErrorBox.h"
#include "HostAdapters.h"
#include "Pictures.h"
#include "TCGauge.h"
#include "TDirectoryListBox.h"
#include "TListView.h"

#include <QAction>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

TForm1* Form1 = nullptr;

namespace {
constexpr int clientWidth = 692;
constexpr int clientHeight = 363;

// The widths add up to 140 + 130 + 130 + 130 + 150 = 680 pixels, which stays inside the 692 of the
// client area.
const std::vector<TListView::Column> deviceColumns = {
    {QStringLiteral("Device ID"), 140},       {QStringLiteral("IP Address"), 130},
    {QStringLiteral("Subnet Mask"), 130},     {QStringLiteral("Gateway Address"), 130},
    {QStringLiteral("MAC Address"), 150},
};

// Creates a control at a fixed place in its parent's coordinates, outside any layout. The parent
// goes last to the constructor, as Qt's widgets expect: placed<QLabel>(Panel2, area, text) becomes
// new QLabel(text, Panel2).
template <typename Control, typename... Args>
Control* placed(QWidget* parent, QRect geometry, Args&&... args)
{
    auto* control = new Control(std::forward<Args>(args)..., parent);
    control->setGeometry(geometry);
    return control;
}

// Creates a control that holds a value or waits to be used without being seen. The explicit hide()
// is needed, since Qt otherwise shows a child together with its parent.
template <typename Control, typename... Args>
Control* hidden(QWidget* parent, Args&&... args)
{
    auto* control = new Control(std::forward<Args>(args)..., parent);
    control->hide();
    return control;
}

// The timer repeats once started, but nothing here starts it. Its owner deletes it.
QTimer* stoppedTimer(QObject* owner, int interval)
{
    auto* timer = new QTimer(owner);
    timer->setInterval(interval);
    return timer;
}

// A page's controls stacked top to bottom, edge to edge.
QVBoxLayout* stackedColumn(QWidget* page)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// The strip is created without a parent; addWidget() hands it to the page on which the column is
// installed, and the page then owns it.
QFrame* topStrip(QVBoxLayout* column, int height)
{
    auto* strip = new QFrame;
    strip->setFixedHeight(height);
    column->addWidget(strip);
    return strip;
}

TListView* deviceList(QWidget* parent, const std::vector<QIcon>* images)
{
    auto* list = new TListView(parent);
    list->SetColumns(deviceColumns);
    list->SetSmallImages(images);
    return list;
}
} // namespace

TForm1::TForm1()
{
    // Set first, so that code reached during construction already finds the window through Form1.
    // The control pointers are still unset at this point.
    Form1 = this;
    setWindowTitle(QStringLiteral("Ethernet Manager "));
    // Naming the buttons one by one leaves out the maximize button, which suits the fixed size set
    // below.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(clientWidth, clientHeight);
    // Filled before the pages are built, because both device lists are given a pointer to this
    // vector.
    ImageList1 = Pictures::rowImages();

    PageControl1 = new QTabWidget(this);
    setCentralWidget(PageControl1);
    auto* bar = new QStatusBar(this);
    bar->setFixedHeight(25);
    bar->setSizeGripEnabled(false);
    setStatusBar(bar);

    // The components come first, since the device page attaches PopupMenu1 to its list. Naming and
    // wiring follow both pages, as they go through the pointers of controls on each of them.
    buildComponents();
    buildDevicePage();
    buildFirmwarePage();
    nameControls();
    wireHandlers();
    PageControl1->setCurrentWidget(TabSheet1);

    // Centres the window in the part of the screen left free by task bars. With a free area of
    // 1920 x 1080 at the origin the centres are (959, 539) and (345, 181), so the window moves to
    // (614, 358).
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    // Comes after the wiring, because FormCreate activates the UDP server and a reply needs
    // OnUDPRead in place.
    ErrorBox::guard([this] { FormCreate(this); });
}

TForm1::~TForm1()
{
    // Stop the listener before the window's state goes; it may be waiting on this thread.
    IdUDPServer1.SetActive(false);
    // Clears the pointer only while it still means this window; a window created later would have
    // put itself there.
    if (Form1 == this)
        Form1 = nullptr;
}

// Object names follow the layout, so tests and style sheets find each control.
void TForm1::nameControls()
{
    // Each pointer listed here is used in the loop below, so a control must be created before this
    // method runs.
    const std::pair<QObject*, const char*> controls[] = {
        {PageControl1, "PageControl1"}, {TabSheet1, "TabSheet1"},       {Panel1, "Panel1"},
        {BitBtn1, "BitBtn1"},           {Label4, "Label4"},             {Label3, "Label3"},
        {ListView1, "ListView1"},       {ServerPortEdit, "ServerPortEdit"}, {ClientPortEdit, "ClientPortEdit"},
        {Memo2, "Memo2"},               {TabSheet2, "TabSheet2"},       {Panel2, "Panel2"},
        {Label1, "Label1"},             {HostIPEdit, "HostIPEdit"},     {Label2, "Label2"},
        {TargetIPEdit, "TargetIPEdit"}, {BitBtn2, "BitBtn2"},           {CGauge2, "CGauge2"},
        {CGauge1, "CGauge1"},           {m_port, "m_port"},             {m_path, "m_path"},
        {DriveComboBox1, "DriveComboBox1"}, {DirectoryListBox1, "DirectoryListBox1"},
        {ListView2, "ListView2"},       {Memo1, "Memo1"},               {Memo3, "Memo3"},
        {PopupMenu1, "PopupMenu1"},     {SetupIP1, "SetupIP1"},         {MoreDetailSetu1, "MoreDetailSetu1"},
        {Timer1, "Timer1"},             {ImageTimer, "ImageTimer"},     {romfsTimer, "romfsTimer"},
        {burninTimer, "burninTimer"},   {armbootTimer, "armbootTimer"}, {tableTimer, "tableTimer"},
    };
    for (const auto& [control, name] : controls)
        control->setObjectName(QLatin1String(name));
}

// Joins the controls and the UDP server to the handler methods. The lambdas pass the control
// itself as Sender, which the plain Qt signals do not supply.
void TForm1::wireHandlers()
{
    using ErrorBox::guarded;
    connect(BitBtn1, &QPushButton::clicked, this, guarded([this] { BitBtn1Click(BitBtn1); }));
    IdUDPServer1.OnUDPRead = [this](TIdUDPServer& sender, TStream& data, TIdSocketHandle& binding) {
        IdUDPServer1UDPRead(sender, data, binding);
    };
    ListView1->OnSelectItem = guarded([this](TListView* sender, QTreeWidgetItem* item, bool selected) {
        ListView1SelectItem(sender, item, selected);
    });
    ListView2->OnSelectItem = guarded([this](TListView* sender, QTreeWidgetItem* item, bool selected) {
        ListView2SelectItem(sender, item, selected);
    });
    connect(SetupIP1, &QAction::triggered, this, guarded([this] { SetupIP1Click(SetupIP1); }));
    connect(MoreDetailSetu1, &QAction::triggered, this, guarded([this] { MoreDetailSetu1Click(MoreDetailSetu1); }));
    DirectoryListBox1->OnChange = [this](TDirectoryListBox* sender) { DirectoryListBox1Change(sender); };
    wireFirmwareHandlers();
}

void TForm1::wireFirmwareHandlers()
{
    using ErrorBox::guarded;
    connect(BitBtn2, &QPushButton::clicked, this, guarded([this] { BitBtn2Click(BitBtn2); }));
    // Failures of the request events go back to the server, which answers the module with them.
    TFTPServer.OnStatus = std::bind_front(&TForm1::TFTPServerStatus, this);
    // bind_front fixes only the object and passes the other arguments on. The handlers for reading
    // and writing take references, so the file name, the grant, the stream and its ownership flag
    // that they set reach the server.
    TFTPServer.OnUDPRead = std::bind_front(&TForm1::TFTPServerUDPRead, this);
    TFTPServer.OnReadFile = std::bind_front(&TForm1::TFTPServerReadFile, this);
    TFTPServer.OnWriteFile = std::bind_front(&TForm1::TFTPServerWriteFile, this);
    TFTPServer.OnTransferComplete = [this](TIdTrivialFTPServer& sender, bool success, const TPeerInfo& peer,
                                           TStream* stream, bool write) {
        ErrorBox::guard([&] { TFTPServerTransferComplete(sender, success, peer, stream, write); });
    };
    // Pairs each timer with its handler, so that one loop can connect them all; a timer left out
    // here would tick without effect.
    const std::pair<QTimer*, void (TForm1::*)(QObject*)> timers[] = {
        {Timer1, &TForm1::Timer1Timer},           {ImageTimer, &TForm1::ImageTimerTimer},
        {romfsTimer, &TForm1::romfsTimerTimer},   {burninTimer, &TForm1::burninTimerTimer},
        {armbootTimer, &TForm1::armbootTimerTimer}, {tableTimer, &TForm1::tableTimerTimer},
    };
    // The lambda copies both pointers, because it runs long after this local table is gone.
    for (const auto& [timer, handler] : timers)
        connect(timer, &QTimer::timeout, this,
                guarded([this, sender = timer, tick = handler] { (this->*tick)(sender); }));
}

void TForm1::buildComponents()
{
    // A burst of replies waits in the socket while the UI thread lists the earlier ones.
    IdUDPServer1.ReceiveBufferSize = 32 * 1024 * 1024;

    // The window owns the menu and the menu owns its actions, so none of them is deleted by hand.
    PopupMenu1 = new QMenu(this);
    SetupIP1 = PopupMenu1->addAction(QStringLiteral("Setup IP"));
    SetupIP1->setEnabled(false);
    MoreDetailSetu1 = PopupMenu1->addAction(QStringLiteral("Ethernet Setup page"));

    // Timer1 is set to tick twice a second, the other five once a second.
    Timer1 = stoppedTimer(this, 500);
    ImageTimer = stoppedTimer(this, 1000);
    romfsTimer = stoppedTimer(this, 1000);
    burninTimer = stoppedTimer(this, 1000);
    armbootTimer = stoppedTimer(this, 1000);
    tableTimer = stoppedTimer(this, 1000);
}

void TForm1::buildDevicePage()
{
    TabSheet1 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral("Device"));
    QVBoxLayout* column = stackedColumn(TabSheet1);
    // The strip's 33 pixels hold the 27-pixel button below; the list takes the rest of the page.
    Panel1 = topStrip(column, 33);
    Panel1->setFrameShape(QFrame::StyledPanel);
    BitBtn1 = placed<QPushButton>(Panel1, {504, 1, 169, 27}, QStringLiteral("&Search Ethernet Module"));
    BitBtn1->setIcon(Pictures::searchButton());
    BitBtn1->setDefault(true);
    Label4 = hidden<QLabel>(Panel1, QStringLiteral("Label4"));
    Label4->move(9, 9);
    Label3 = hidden<QLabel>(Panel1, QStringLiteral("Label3"));
    Label3->move(112, 8);

    ListView1 = deviceList(TabSheet1, &ImageList1);
    ListView1->SetPopupMenu(PopupMenu1);
    column->addWidget(ListView1);

    // These two edits are the source of the UDP ports: FormCreate binds the server to the first
    // and gives the second to the client.
    ServerPortEdit = hidden<QLineEdit>(TabSheet1, QStringLiteral("8002"));
    ClientPortEdit = hidden<QLineEdit>(TabSheet1, QStringLiteral("8000"));
    Memo2 = hidden<QPlainTextEdit>(TabSheet1);
    Memo2->setMaximumBlockCount(100000); // nothing reads the log: beyond this it keeps the newest lines
}

void TForm1::buildFirmwarePage()
{
    TabSheet2 = new QWidget;
    PageControl1->addTab(TabSheet2, QStringLiteral("Update Firmware"));
    QVBoxLayout* column = stackedColumn(TabSheet2);
    // The strip is just high enough for its lowest control, CGauge1, which ends at 93 + 25 = 118.
    Panel2 = topStrip(column, 121);
    Label1 = placed<QLabel>(Panel2, {25, 23, 109, 16}, QStringLiteral("Host IP Address："));
    HostIPEdit = placed<QLineEdit>(Panel2, {142, 17, 143, 24});
    HostIPEdit->setReadOnly(true);
    Label2 = placed<QLabel>(Panel2, {13, 63, 121, 16}, QStringLiteral("Target IP Address："));
    TargetIPEdit = placed<QLineEdit>(Panel2, {142, 57, 143, 24});
    TargetIPEdit->setReadOnly(true);
    // Both labels end at the same edge, 25 + 109 = 13 + 121 = 134, so right alignment lines up
    // their text 8 pixels before the edits at 142.
    for (QLabel* label : {Label1, Label2})
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    BitBtn2 = placed<QPushButton>(Panel2, {296, 16, 137, 33}, QStringLiteral("Update Firmware"));
    BitBtn2->setIcon(Pictures::updateButton());
    BitBtn2->setIconSize(QSize(24, 24));
    CGauge2 = placed<TCGauge>(Panel2, {292, 59, 145, 25});
    CGauge2->ForeColor = Qt::red;
    CGauge2->hide();
    CGauge1 = placed<TCGauge>(Panel2, {292, 93, 145, 25});
    CGauge1->ForeColor = Qt::blue;
    CGauge1->hide();
    m_port = hidden<QLineEdit>(Panel2, QStringLiteral("69"));
    // Only a first value: FormCreate replaces it with the folder of DirectoryListBox1.
    m_path = hidden<QLineEdit>(Panel2, QStringLiteral("C:\\\\zemta"));
    DirectoryListBox1 = hidden<TDirectoryListBox>(Panel2);
    DriveComboBox1 = hidden<TDriveComboBox>(Panel2);
    // The two boxes are joined here, before FormCreate sets a drive on one and reads the folder
    // from the other.
    DriveComboBox1->DirList = DirectoryListBox1;

    ListView2 = deviceList(TabSheet2, &ImageList1);
    // The stretch of 1 gives this list the height left between the 121-pixel strip and the
    // 73-pixel memo.
    column->addWidget(ListView2, 1);

    Memo1 = new QPlainTextEdit;
    Memo1->setReadOnly(true);
    Memo1->setFixedHeight(73);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(Memo1);
    Memo3 = hidden<QPlainTextEdit>(TabSheet2);
}

// Brings the window to its starting state. The host address is read first, because the server's
// binding, the client and HostIPEdit all take it from m_hostIP.
void TForm1::FormCreate(QObject*)
{
    QueryHostAddress();

    SetupIP1->setEnabled(false);
    MoreDetailSetu1->setEnabled(false);

    IdUDPServer1.BroadcastEnabled = true;
    // Makes sure that index 0 exists for the lines below and adds no second binding when one is
    // already there.
    if (IdUDPServer1.Bindings.empty())
        IdUDPServer1.AddBinding();
    IdUDPServer1.Bindings[0].IP = m_hostIP;
    IdUDPServer1.Bindings[0].Port = ServerPortEdit->text().toInt();
    IdUDPServer1.SetActive(true);

    // Forgets the progress of an update run: no final stage seen and none of the five stages
    // requested.
    m_finalSeen = false;
    m_stageRequested.fill(false);

    mgmt::resetUpdateSelection(m_slots);

    IdUDPClient1.BroadcastEnabled = true;
    // Bound to the host address, the broadcasts leave through its adapter: also on a
    // direct cable with no default route, and beside a default route on another adapter.
    IdUDPClient1.BoundIP = m_hostIP;
    IdUDPClient1.Host = m_hostIP;
    IdUDPClient1.Port = ClientPortEdit->text().toInt();
    IdUDPClient1.SetActive(true);

    HostIPEdit->setText(QString::fromLatin1(m_hostIP));

    ListView1->Clear();
    ListView2->Clear();
    Memo2->clear();

    mgmt::clearReplySlots(m_slots);

    // The drive is set before the folder is read, so that m_path gets the folder that belongs to
    // this choice.
    DriveComboBox1->SetDrive(QStringLiteral("C"));
    m_path->setText(DirectoryListBox1->Directory());
}

// When the adapters cannot be listed, m_hostIP keeps its value, which is empty at start-up.
void TForm1::QueryHostAddress()
{
    if (const auto adapters = listHostAdapters())
        m_hostIP = firstAdapterAddress(*adapters);
}

// Keeps m_path in step with the list box after each change that it reports.
void TForm1::DirectoryListBox1Change(QObject*)
{
    m_path->setText(DirectoryListBox1->Directory());
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // The search button is the window's default button: Enter presses it while it can be seen.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // On the firmware page the button counts as not visible, so Enter goes on to the base class
    // there. click() sends the same signal as the mouse and so takes the same guarded way; the
    // return keeps the key from being handled twice.
    if (enter && BitBtn1->isVisible() && BitBtn1->isEnabled()) {
        BitBtn1->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
