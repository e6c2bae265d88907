#pragma once

#include <QIcon>

#include <vector>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPushButton;
class QTabWidget;
class QWidget;

namespace platform
{
class DirectoryList;
class DriveBox;
class LogView;
class PercentGauge;
class RefreshingComboBox;
class SortedListView;
} // namespace platform

namespace app
{

// The main window's controls, built and laid out in the window. The window owns
// them (Qt's parent-child ownership frees them); the features are handed the
// ones they work with.
struct MainWindowControls {
    explicit MainWindowControls(QMainWindow* window);

    QTabWidget* pages;
    QLabel* adapterNoticeLabel; // in the status line: the adapter chosen before is not there

    // The device page.
    QWidget* devicePage;
    QFrame* searchStrip;
    QLabel* adapterLabel;
    platform::RefreshingComboBox* adapterBox; // the network adapter the modules are reached through
    QPushButton* searchButton;
    QLabel* selectedAddressLengthLabel; // hidden
    QLabel* selectedAddressLabel;       // hidden
    platform::SortedListView* deviceList;
    QLineEdit* replyPortEdit;    // hidden: where module replies arrive
    QLineEdit* commandPortEdit;  // hidden: where modules take commands
    platform::LogView* replyLog; // hidden: every datagram received

    // The firmware page.
    QWidget* firmwarePage;
    QFrame* updateStrip;
    QLabel* hostAddressLabel;
    QLineEdit* hostAddressEdit;
    QLabel* targetAddressLabel;
    QLineEdit* targetAddressEdit;
    QPushButton* updateButton;
    QPushButton* cancelButton;     // usable only while a run is in progress
    QPushButton* saveReportButton; // usable once a run is over
    QLabel* servedFolderLabel;
    QLineEdit* servedFolderEdit; // the folder the firmware files are served from
    QPushButton* chooseFolderButton;
    platform::PercentGauge* flashGauge;
    platform::PercentGauge* transferGauge;
    QLineEdit* tftpPortEdit;                // hidden
    QLineEdit* firmwareFolderEdit;          // hidden: the directory list's directory
    platform::DriveBox* driveBox;           // hidden
    platform::DirectoryList* directoryList; // hidden
    platform::SortedListView* updateList;
    platform::LogView* updateLog;
    platform::LogView* commandLog; // hidden: every update command sent

    // The device list's context menu.
    QMenu* deviceMenu;
    QAction* setupIpAction;
    QAction* setupPageAction;
    QAction* exportDeviceListAction;
    // The update list's context menu.
    QMenu* updateMenu;
    QAction* exportUpdateListAction;
    // Ctrl+E anywhere in the window: the list of the page shown is exported.
    QAction* exportListAction;

    std::vector<QIcon> rowImages;

  private:
    void buildDevicePage();
    void buildFirmwarePage();
    void nameControls();
    void setTabOrder();
};

} // namespace app
