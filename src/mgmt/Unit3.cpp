/*
 * Builds the IP setup dialog in code, fills it from the row selected in the main window's first
 * list and broadcasts the edited values as one command. The constructor creates the controls,
 * connects the buttons and then calls FormCreate, which reads the row through Form1. Button1Click
 * sends through the main window's own UDP client, so Form1 must exist while the dialog is open.
 * Form3 points to the newest dialog until that dialog is destroyed.
 */
#include "Unit3.h"

#include "Commands.h"
#include "ErrorBox.h"
#include "Latin1.h"
#include "TEditLimit.h"
#include "TListView.h"
#include "Unit1.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

TForm3* Form3 = nullptr;

namespace {
QLabel* label(QWidget* parent, QRect geometry, const QString& caption)
{
    auto* control = new QLabel(caption, parent);
    // Right-aligned against its edit field, with room to the left: fonts here run wider.
    geometry.setLeft(4);
    // setLeft() moves only the left edge: {64, 11, 71, 16} keeps its right edge at 134 and grows
    // from 71 to 131 wide.
    control->setGeometry(geometry);
    control->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return control;
}

QLineEdit* edit(QWidget* parent, QRect geometry, int typingLimit)
{
    auto* control = new QLineEdit(parent);
    control->setGeometry(geometry);
    control->setFrame(false);
    // The validator is a child of the edit field and is deleted with it.
    control->setValidator(new TEditLimit(control, typingLimit));
    return control;
}

QPushButton* button(QWidget* parent, QRect geometry, const QString& caption)
{
    auto* control = new QPushButton(caption, parent);
    control->setGeometry(geometry);
    control->setAutoDefault(false); // Enter presses neither button
    return control;
}
} // namespace

TForm3::TForm3(QWidget* owner) : QDialog(owner)
{
    Form3 = this;
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Ethernet Ip Setup"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint); // no title bar buttons
    setFixedSize(449, 156);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(13);
    setFont(font);

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(rect());

    Label1 = label(Panel1, {64, 11, 71, 16}, QStringLiteral("Device ID："));
    Label2 = label(Panel1, {56, 37, 78, 16}, QStringLiteral("IP Address："));
    Label3 = label(Panel1, {44, 63, 90, 16}, QStringLiteral("Subnet Mask："));
    Label4 = label(Panel1, {15, 89, 119, 16}, QStringLiteral("Gateway Address："));
    Label5 = label(Panel1, {295, 8, 95, 16}, QStringLiteral("MAC Address："));
    Label5->hide();
    IDEdit = edit(Panel1, {136, 8, 152, 21}, 18);
    IPEdit = edit(Panel1, {136, 33, 152, 21}, 16);
    SubnetEdit = edit(Panel1, {136, 58, 152, 21}, 16);
    GatewayEdit = edit(Panel1, {136, 83, 152, 21}, 16);
    MACEdit = edit(Panel1, {296, 28, 17, 21}, 17);
    // Hidden but still filled and read: the command takes the module's MAC address from this
    // field.
    MACEdit->hide();
    Button1 = button(Panel1, {296, 48, 75, 25}, QStringLiteral("Update"));
    Button2 = button(Panel1, {296, 80, 75, 25}, QStringLiteral("Cancel"));
    setTabOrder(IDEdit, IPEdit);
    setTabOrder(IPEdit, SubnetEdit);
    setTabOrder(SubnetEdit, GatewayEdit);
    setTabOrder(GatewayEdit, MACEdit);
    setTabOrder(MACEdit, Button1);
    setTabOrder(Button1, Button2);

    const std::pair<QObject*, const char*> names[] = {
        {Panel1, "Panel1"}, {Label1, "Label1"},   {Label2, "Label2"},         {Label3, "Label3"},
        {Label4, "Label4"}, {Label5, "Label5"},   {IDEdit, "IDEdit"},         {IPEdit, "IPEdit"},
        {SubnetEdit, "SubnetEdit"}, {GatewayEdit, "GatewayEdit"}, {MACEdit, "MACEdit"},
        {Button1, "Button1"}, {Button2, "Button2"},
    };
    for (const auto& [control, name] : names)
        control->setObjectName(QLatin1String(name));

    using ErrorBox::guarded;
    // Qt does not support exceptions that leave a slot, and the socket calls behind Update can
    // throw, so the handlers are connected through guarded().
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(Button1); }));
    connect(Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(Button2); }));

    // Centres on the area free of taskbars: with 1920 by 1040 available at the origin, (959, 519)
    // minus (224, 77) puts the corner at (735, 442).
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // Comes last because FormCreate writes into the edit fields created above.
    ErrorBox::guard([this] { FormCreate(this); });
}

TForm3::~TForm3()
{
    // A newer dialog may have taken over the pointer, which then has to stay.
    if (Form3 == this)
        Form3 = nullptr;
}

void TForm3::FormCreate(QObject*)
{
    // The row may be gone (the list was emptied while it was selected): then the
    // fields stay empty rather than being read from a row that does not exist.
    QTreeWidgetItem* row = Form1->ListView1->Item(Form1->m_selectedIndex);
    if (!row)
        return;
    // Column 0 is the device ID; the sub-items follow the order in which addDeviceRow added them.
    IDEdit->setText(row->text(0));
    IPEdit->setText(Form1->ListView1->SubItem(row, 0));
    SubnetEdit->setText(Form1->ListView1->SubItem(row, 1));
    GatewayEdit->setText(Form1->ListView1->SubItem(row, 2));
    MACEdit->setText(Form1->ListView1->SubItem(row, 3));
}

void TForm3::Button1Click(QObject*)
{
    // The fields hold their own copies of the row's text, so emptying the list first does not
    // change the command.
    Form1->ListView1->Clear();

    TIdUDPClient& sender = Form1->IdUDPClient1;
    sender.BroadcastEnabled = true;
    sender.Host = Form1->m_hostIP;
    sender.Port = Form1->ClientPortEdit->text().toInt();
    sender.SetActive(true);

    const std::string command = mgmt::buildIpSetupCommand({toWire(IDEdit->text()), toWire(IPEdit->text()),
                                                           toWire(SubnetEdit->text()), toWire(GatewayEdit->text()),
                                                           toWire(MACEdit->text())});
    // A broadcast does not depend on the module's present IP address.
    sender.SendBroadcast(command, Form1->ClientPortEdit->text().toInt());
    // Not reached when a call above throws: the dialog then stays open with the typed values.
    close();
}

void TForm3::Button2Click(QObject*)
{
    close();
}

void TForm3::keyPressEvent(QKeyEvent* event)
{
    // No cancel button: Escape does not close the dialog.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on this key.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
