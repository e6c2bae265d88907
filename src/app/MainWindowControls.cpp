/*
 * Builds the controls of both pages at fixed positions inside strips, with the lists and the log
 * filling the columns below. The constructor makes the tab widget, status bar and menus first,
 * because the page builders add to the tabs and attach the menus to the lists. Naming and tab
 * order come last, since they read pointers that are unset until the pages exist. Some controls
 * stay hidden and serve as storage: the ports, for instance, are read from hidden text fields when
 * the program starts listening.
 */
#include "app/MainWindowControls.h"

#include "platform/DirectoryList.h"
#include "platform/LogView.h"
#include "platform/ObjectNames.h"
#include "platform/PercentGauge.h"
#include "platform/Pictures.h"
#include "platform/RefreshingComboBox.h"
#include "platform/SortedListView.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace app
{

namespace
{
// Makes a control at a fixed place in a parent that has no layout. The parent goes last in the
// constructor call, after the control's own arguments, and owns the control. The geometry is x, y,
// width, height within the parent.
template <typename Control, typename... Args> Control* placed(QWidget* parent, QRect geometry, Args&&... args)
{
    auto* control = new Control(std::forward<Args>(args)..., parent);
    control->setGeometry(geometry);
    return control;
}

// Makes a control that no layout knows. The explicit hide() is needed: without it, Qt would show
// the child together with its parent, on top of the other controls.
template <typename Control, typename... Args> Control* hidden(QWidget* parent, Args&&... args)
{
    auto* control = new Control(std::forward<Args>(args)..., parent);
    control->hide();
    return control;
}

// A page's controls stacked top to bottom, edge to edge.
QVBoxLayout* stackedColumn(QWidget* page)
{
    // Giving the page to the constructor installs the layout on it, so widgets added to the column
    // later become the page's children.
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

QFrame* topStrip(QVBoxLayout* column, int height)
{
    // Made without a parent; addWidget() gives it to the page the column is installed on.
    auto* strip = new QFrame;
    strip->setFixedHeight(height);
    column->addWidget(strip);
    return strip;
}

platform::SortedListView* deviceListView(QWidget* parent, const std::vector<QIcon>* images)
{
    auto* list = new platform::SortedListView(parent);
    // Both lists are given the address of the same rowImages member, so it has to be filled before
    // either list is made.
    list->setRowImages(images);
    return list;
}
} // namespace

// rowImages is set in the initializer list, so it is ready before the body builds the lists that
// use it.
MainWindowControls::MainWindowControls(QMainWindow* window) : rowImages(platform::pictures::rowImages())
{
    pages = new QTabWidget(window);
    window->setCentralWidget(pages);
    auto* bar = new QStatusBar(window);
    bar->setFixedHeight(25);
    bar->setSizeGripEnabled(false);
    window->setStatusBar(bar);
    adapterNoticeLabel = new QLabel;
    // The stretch of 1 lets the notice use the free width of the status bar.
    bar->addWidget(adapterNoticeLabel, 1);

    // Each command has a mnemonic: the menu is also opened and used by keyboard
    // (the Menu key or Shift+F10 on a list).
    deviceMenu = new QMenu(window);
    setupIpAction = deviceMenu->addAction(QStringLiteral("Setup &IP"));
    // Starts disabled, as no module is selected yet.
    setupIpAction->setEnabled(false);
    setupPageAction = deviceMenu->addAction(QStringLiteral("Ethernet Setup &page"));
    deviceMenu->addSeparator();
    const QKeySequence exportKeys(Qt::CTRL | Qt::Key_E);
    exportDeviceListAction = deviceMenu->addAction(QStringLiteral("&Export List…"));
    updateMenu = new QMenu(window);
    exportUpdateListAction = updateMenu->addAction(QStringLiteral("&Export List…"));
    for (QAction* action : {exportDeviceListAction, exportUpdateListAction}) {
        // Shown in the menus; the window's own action takes the keys.
        action->setShortcut(exportKeys);
        // Ties the keys to the menu itself, so these two actions do not compete with
        // exportListAction for Ctrl+E in the rest of the window.
        action->setShortcutContext(Qt::WidgetShortcut);
        // Qt can leave shortcuts out of context menus, depending on the platform, so it is asked
        // to show them.
        action->setShortcutVisibleInContextMenu(true);
    }
    exportListAction = new QAction(QStringLiteral("Export List"), window);
    exportListAction->setShortcut(exportKeys);
    // This action is in no menu. Adding it to the window is what makes its shortcut work.
    window->addAction(exportListAction);

    buildDevicePage();
    buildFirmwarePage();
    nameControls();
    setTabOrder();
    pages->setCurrentWidget(devicePage);
}

void MainWindowControls::buildDevicePage()
{
    devicePage = new QWidget;
    pages->addTab(devicePage, QStringLiteral("Device"));
    QVBoxLayout* column = stackedColumn(devicePage);
    searchStrip = topStrip(column, 33);
    searchStrip->setFrameShape(QFrame::StyledPanel);
    // An ASCII colon: the full-width one of the firmware page's labels comes from a CJK
    // font of some megabytes, which the first page would then load at start.
    adapterLabel = placed<QLabel>(searchStrip, {6, 8, 112, 16}, QStringLiteral("&Network Adapter:"));
    adapterLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    adapterBox = placed<platform::RefreshingComboBox>(searchStrip, {122, 2, 370, 26});
    // The size hint then follows the minimum contents length, not the longest adapter name in the
    // list.
    adapterBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    adapterBox->setToolTip(QStringLiteral("The adapter the modules are searched on and commands leave from"));
    // With the buddy set, the label's mnemonic, Alt+N, moves the focus to the box.
    adapterLabel->setBuddy(adapterBox);
    searchButton = placed<QPushButton>(searchStrip, {504, 1, 169, 27}, QStringLiteral("&Search Ethernet Module"));
    searchButton->setIcon(platform::pictures::searchButton());
    // Qt lets Enter press a default button only in a dialog. In this window
    // MainWindow::keyPressEvent does it.
    searchButton->setDefault(true);
    selectedAddressLengthLabel = hidden<QLabel>(searchStrip, QStringLiteral("Label4"));
    selectedAddressLengthLabel->move(9, 9);
    selectedAddressLabel = hidden<QLabel>(searchStrip, QStringLiteral("Label3"));
    selectedAddressLabel->move(112, 8);

    deviceList = deviceListView(devicePage, &rowImages);
    deviceList->setContextMenu(deviceMenu);
    column->addWidget(deviceList);

    // MainWindow reads both ports from these fields with toInt(), which gives 0 for text that is
    // not a number. The help text of the command line names the same two ports, so a change here
    // belongs there too.
    replyPortEdit = hidden<QLineEdit>(devicePage, QStringLiteral("8002"));
    commandPortEdit = hidden<QLineEdit>(devicePage, QStringLiteral("8000"));
    replyLog = hidden<platform::LogView>(devicePage, platform::LogView::kDefaultCharacterLimit);
}

void MainWindowControls::buildFirmwarePage()
{
    firmwarePage = new QWidget;
    pages->addTab(firmwarePage, QStringLiteral("Update Firmware"));
    QVBoxLayout* column = stackedColumn(firmwarePage);
    // The height must hold the lowest row: the "Choose…" button ends at 123 + 26 = 149, which
    // leaves 4 pixels.
    updateStrip = topStrip(column, 153);
    hostAddressLabel = placed<QLabel>(updateStrip, {25, 23, 109, 16}, QStringLiteral("Host IP Address："));
    hostAddressEdit = placed<QLineEdit>(updateStrip, {142, 17, 143, 24});
    // Filled by the program. Read-only rather than disabled, so the address can still be selected
    // and copied.
    hostAddressEdit->setReadOnly(true);
    targetAddressLabel = placed<QLabel>(updateStrip, {13, 63, 121, 16}, QStringLiteral("Target IP Address："));
    targetAddressEdit = placed<QLineEdit>(updateStrip, {142, 57, 143, 24});
    targetAddressEdit->setReadOnly(true);
    for (QLabel* label : {hostAddressLabel, targetAddressLabel})
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    updateButton = placed<QPushButton>(updateStrip, {296, 16, 137, 33}, QStringLiteral("Update Firmware"));
    updateButton->setIcon(platform::pictures::updateButton());
    updateButton->setIconSize(QSize(24, 24));
    cancelButton = placed<QPushButton>(updateStrip, {445, 16, 137, 33}, QStringLiteral("Cancel Update"));
    saveReportButton = placed<QPushButton>(updateStrip, {445, 58, 137, 26}, QStringLiteral("Save Report…"));
    saveReportButton->setToolTip(QStringLiteral("Save the last run's report: each file sent, with its SHA-256"));
    servedFolderLabel = placed<QLabel>(updateStrip, {13, 128, 121, 16}, QStringLiteral("Firmware &Folder："));
    servedFolderLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    servedFolderEdit = placed<QLineEdit>(updateStrip, {142, 124, 440, 24});
    servedFolderEdit->setReadOnly(true);
    // Alt+F reaches the folder field through its label, as the field has no mnemonic of its own.
    servedFolderLabel->setBuddy(servedFolderEdit);
    chooseFolderButton = placed<QPushButton>(updateStrip, {592, 123, 90, 26}, QStringLiteral("&Choose…"));
    chooseFolderButton->setToolTip(QStringLiteral("Choose the folder the firmware files are served from"));
    // The gauges share one column between the address fields and the buttons at x = 445: 292 + 145
    // ends at 437. This one covers y 59 to 84 and the transfer gauge y 93 to 118, so both can be
    // seen at once.
    flashGauge = placed<platform::PercentGauge>(updateStrip, {292, 59, 145, 25});
    flashGauge->fillColor = Qt::red;
    flashGauge->hide();
    transferGauge = placed<platform::PercentGauge>(updateStrip, {292, 93, 145, 25});
    transferGauge->fillColor = Qt::blue;
    transferGauge->hide();
    tftpPortEdit = hidden<QLineEdit>(updateStrip, QStringLiteral("69"));
    // This text is replaced when MainWindow::showFirmwareFolder() copies the directory list's
    // directory here.
    firmwareFolderEdit = hidden<QLineEdit>(updateStrip, QStringLiteral("C:\\\\zemta"));
    directoryList = hidden<platform::DirectoryList>(updateStrip);
    driveBox = hidden<platform::DriveBox>(updateStrip);
    // The list has to exist before the drive box can be pointed at it. MainWindow sets the drive
    // on the box and then reads the directory from the list.
    driveBox->directoryList = directoryList;

    updateList = deviceListView(firmwarePage, &rowImages);
    updateList->setContextMenu(updateMenu);
    // Only the list has a stretch, and the strip above and the log below have fixed heights, so
    // the list takes the height that is left.
    column->addWidget(updateList, 1);

    updateLog = new platform::LogView;
    updateLog->setFixedHeight(73);
    updateLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An always visible bar keeps the text width the same when the log grows past its 73 pixels.
    updateLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(updateLog);
    commandLog = hidden<platform::LogView>(firmwarePage, platform::LogView::kDefaultCharacterLimit);
}

// Object names say what each control is, so tests and style sheets find it.
void MainWindowControls::nameControls()
{
    // Each name repeats the member's name. The pointers are read here, so each control must have
    // been made by now, and a new control needs its own entry.
    platform::setObjectNames({
        {pages, "pages"},
        {devicePage, "devicePage"},
        {searchStrip, "searchStrip"},
        {adapterNoticeLabel, "adapterNoticeLabel"},
        {adapterLabel, "adapterLabel"},
        {adapterBox, "adapterBox"},
        {searchButton, "searchButton"},
        {selectedAddressLengthLabel, "selectedAddressLengthLabel"},
        {selectedAddressLabel, "selectedAddressLabel"},
        {deviceList, "deviceList"},
        {replyPortEdit, "replyPortEdit"},
        {commandPortEdit, "commandPortEdit"},
        {replyLog, "replyLog"},
        {firmwarePage, "firmwarePage"},
        {updateStrip, "updateStrip"},
        {hostAddressLabel, "hostAddressLabel"},
        {hostAddressEdit, "hostAddressEdit"},
        {targetAddressLabel, "targetAddressLabel"},
        {targetAddressEdit, "targetAddressEdit"},
        {updateButton, "updateButton"},
        {cancelButton, "cancelButton"},
        {saveReportButton, "saveReportButton"},
        {servedFolderLabel, "servedFolderLabel"},
        {servedFolderEdit, "servedFolderEdit"},
        {chooseFolderButton, "chooseFolderButton"},
        {flashGauge, "flashGauge"},
        {transferGauge, "transferGauge"},
        {tftpPortEdit, "tftpPortEdit"},
        {firmwareFolderEdit, "firmwareFolderEdit"},
        {driveBox, "driveBox"},
        {directoryList, "directoryList"},
        {updateList, "updateList"},
        {updateLog, "updateLog"},
        {commandLog, "commandLog"},
        {deviceMenu, "deviceMenu"},
        {setupIpAction, "setupIpAction"},
        {setupPageAction, "setupPageAction"},
        {exportDeviceListAction, "exportDeviceListAction"},
        {updateMenu, "updateMenu"},
        {exportUpdateListAction, "exportUpdateListAction"},
        {exportListAction, "exportListAction"},
    });
}

// Tab walks each page top to bottom, left to right, as the controls are seen.
void MainWindowControls::setTabOrder()
{
    // Hidden controls are left out, as they cannot take the focus.
    const std::vector<QWidget*> devicePageOrder = {adapterBox, searchButton, deviceList};
    const std::vector<QWidget*> firmwarePageOrder = {hostAddressEdit,    targetAddressEdit, updateButton,
                                                     cancelButton,       saveReportButton,  servedFolderEdit,
                                                     chooseFolderButton, updateList,        updateLog};
    // Each step links a control to the one before it, so i starts at 1: three controls on the
    // device page give two links. Qt needs both controls of a link in the same window, which holds
    // because the pages are already in the tab widget.
    for (const auto* order : {&devicePageOrder, &firmwarePageOrder})
        for (std::size_t i = 1; i < order->size(); ++i)
            QWidget::setTabOrder((*order)[i - 1], (*order)[i]);
}

} // namespace app
