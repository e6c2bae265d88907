/*
 * Ties the controls to the features and brings the program up on the chosen network adapters. The
 * constructor hands each feature the controls it works with, connects the signals and then runs
 * the start sequence. After that, control comes in through the signals, mostly wrapped by guarded,
 * and through a callback when another adapter is picked. The features share one m_link, whose host
 * address is set from the adapter choice before the link is opened.
 */
#include "app/MainWindow.h"

#include "platform/DirectoryList.h"
#include "platform/ErrorBox.h"
#include "platform/RefreshingComboBox.h"
#include "platform/SortedListView.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

namespace app
{

namespace
{
// The window cannot be resized, because the controls in the strips sit at fixed pixel positions.
// The "Choose…" button ends at x = 592 + 90 = 682, just inside this width.
constexpr int kClientWidth = 692;
constexpr int kClientHeight = 395; // with the row of the firmware folder
} // namespace

// Members are built in the order the class declares them, not the order written here: m_controls
// comes first because the features take its pointers, and m_firmwareUpdate last because it is
// handed the link, the progress and the folder. The two lambdas use m_discovery, which
// m_adapterChoice precedes, so that callback must not run during construction.
MainWindow::MainWindow(const StartOptions& options)
    : m_controls(this),
      m_adapterChoice({m_controls.adapterBox, m_controls.adapterNoticeLabel}, [this] { useAdapters(); }),
      m_firmwareFolder({m_controls.servedFolderEdit, m_controls.chooseFolderButton, this}),
      m_discovery({m_controls.deviceList, m_controls.updateList, m_controls.replyLog, m_controls.adapterNoticeLabel},
                  m_link, &m_uiHandOver),
      m_selection({m_controls.deviceList, m_controls.updateList, m_controls.hostAddressEdit,
                   m_controls.targetAddressEdit, m_controls.selectedAddressLabel, m_controls.selectedAddressLengthLabel,
                   m_controls.setupIpAction, m_controls.setupPageAction, this},
                  m_link, [this] { m_discovery.search(); }),
      m_progress(m_controls.transferGauge, m_controls.flashGauge, this),
      m_firmwareUpdate({m_controls.devicePage, m_controls.updateButton, m_controls.cancelButton,
                        m_controls.chooseFolderButton, m_controls.saveReportButton, m_controls.deviceList,
                        m_controls.updateList, m_controls.updateLog, m_controls.commandLog, this},
                       m_link, m_progress, m_firmwareFolder, m_uiHandOver)
{
    setWindowTitle(QStringLiteral("Ethernet Manager "));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    // Connected before start() runs, so signals the controls send during the start already reach
    // their handlers.
    connectFeatures();

    // Centres the client area, so the size must be fixed before this. With 1920 x 1040 available
    // at the origin, (959, 519) - (345, 197) puts the window at (614, 322).
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    platform::error_box::guard([&] { start(options); });
}

void MainWindow::connectFeatures()
{
    using platform::error_box::guarded;
    const MainWindowControls& c = m_controls;
    connect(c.searchButton, &QPushButton::clicked, this, guarded([this] { m_discovery.search(); }));
    connect(c.deviceList, &platform::SortedListView::rowSelectionChanged, this,
            guarded([this](QTreeWidgetItem* row, bool selected) { m_selection.onDeviceRowSelected(row, selected); }));
    connect(c.deviceList, &platform::SortedListView::emptied, this, [this] { m_selection.onDeviceListEmptied(); });
    connect(c.updateList, &platform::SortedListView::rowSelectionChanged, this,
            guarded([this](QTreeWidgetItem* row, bool selected) { m_selection.onUpdateRowSelected(row, selected); }));
    connect(c.setupIpAction, &QAction::triggered, this, guarded([this] { m_selection.openIpSetup(); }));
    connect(c.setupPageAction, &QAction::triggered, this, guarded([this] { m_selection.openSetupPage(); }));
    connect(c.exportDeviceListAction, &QAction::triggered, this,
            guarded([this] { m_selection.exportList(*m_controls.deviceList); }));
    connect(c.exportUpdateListAction, &QAction::triggered, this,
            guarded([this] { m_selection.exportList(*m_controls.updateList); }));
    connect(c.exportListAction, &QAction::triggered, this, guarded([this] {
                // The page is looked up when the keys are pressed, not when the connection is
                // made.
                const bool devicePage = m_controls.pages->currentWidget() == m_controls.devicePage;
                m_selection.exportList(devicePage ? *m_controls.deviceList : *m_controls.updateList);
            }));
    connect(c.directoryList, &platform::DirectoryList::directoryChanged, this, [this] { showFirmwareFolder(); });
    connect(c.updateButton, &QPushButton::clicked, this, guarded([this] { m_firmwareUpdate.start(); }));
    connect(c.cancelButton, &QPushButton::clicked, this, guarded([this] { m_firmwareUpdate.cancel(); }));
    connect(c.saveReportButton, &QPushButton::clicked, this, guarded([this] { m_firmwareUpdate.saveReport(); }));
    // activated comes from the user's picks only, so a row selected by code, as when the list is
    // refreshed, does not bind the program again.
    connect(c.adapterBox, &QComboBox::activated, this, guarded([this](int row) { m_adapterChoice.choose(row); }));
    connect(c.chooseFolderButton, &QPushButton::clicked, this, guarded([this] { m_firmwareFolder.choose(); }));
}

void MainWindow::start(const StartOptions& options)
{
    const MainWindowControls& c = m_controls;
    // The adapter is settled before its address is copied to the link, and address and port are
    // both set before open(). The address stays empty when all adapters are searched.
    m_firmwareFolder.start(options.firmwareFolder);
    m_adapterChoice.start(options.adapter);
    m_link.hostAddress = m_adapterChoice.hostAddress();
    m_link.commandPort = c.commandPortEdit->text().toInt();
    m_selection.enableCommands(false);
    m_discovery.listen(m_adapterChoice.searchAdapters(), c.replyPortEdit->text().toInt());
    protocol::resetUpdateSelection(m_link.exchangeSlots);
    m_link.open();
    c.hostAddressEdit->setText(QString::fromLatin1(m_link.hostAddress));
    m_discovery.forgetDevices();
    // The drive is set before showFirmwareFolder() copies the directory list's directory.
    c.driveBox->setDrive(QStringLiteral("C"));
    showFirmwareFolder();
}

void MainWindow::useAdapters()
{
    const MainWindowControls& c = m_controls;
    // Replaces the address of the earlier choice before the link is opened again. An exception
    // from open() or listen() is not caught here and reaches the caller of the callback.
    m_link.hostAddress = m_adapterChoice.hostAddress();
    c.hostAddressEdit->setText(QString::fromLatin1(m_link.hostAddress));
    m_discovery.forgetDevices();
    m_link.open();
    m_discovery.listen(m_adapterChoice.searchAdapters(), c.replyPortEdit->text().toInt());
}

void MainWindow::showFirmwareFolder()
{
    // This fills the hidden field. The folder the user sees is in servedFolderEdit, which
    // m_firmwareFolder works with.
    m_controls.firmwareFolderEdit->setText(m_controls.directoryList->directory());
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // The search button is the window's default button: Enter presses it while it can be seen.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QPushButton* search = m_controls.searchButton;
    // On the firmware page the button is not visible, so Enter goes on to the base class there.
    // click() sends the same signal as the mouse, so the search runs through the guarded
    // connection.
    if (enter && search->isVisible() && search->isEnabled()) {
        search->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

} // namespace app
