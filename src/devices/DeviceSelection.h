#pragma once

#include "protocol/ModuleLink.h"

#include <QPoint>

#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QTreeWidgetItem;
class QWidget;

namespace platform
{
class SortedListView;
} // namespace platform

namespace devices
{

// Picking a module in the device lists, and the device list's context menu:
// the IP setup dialog and the module's setup page, for the selected module.
class DeviceSelection
{
  public:
    struct Views {
        platform::SortedListView* deviceList;
        platform::SortedListView* updateList;
        QLineEdit* targetAddressEdit;       // the update list's selected module
        QLabel* selectedAddressLabel;       // hidden: the selected module's address
        QLabel* selectedAddressLengthLabel; // hidden: that address's length
        QAction* setupIpAction;
        QAction* setupPageAction;
        QWidget* dialogOwner; // of the IP setup dialog and the setup page window
    };

    DeviceSelection(Views views, protocol::ModuleLink& link);

    // The menu commands are enabled while a row is selected.
    void enableCommands(bool enabled);
    void onDeviceRowSelected(QTreeWidgetItem* row, bool selected);
    void onUpdateRowSelected(QTreeWidgetItem* row, bool selected);
    // The menu commands act only when the selection was made on a row under the mouse.
    void openIpSetup();
    void openSetupPage();

    const std::string& selectedAddress() const { return m_selectedAddress; }
    int selectedRow() const { return m_selectedRow; }
    QTreeWidgetItem* rowUnderCursor() const { return m_rowUnderCursor; }

  private:
    Views m_views;
    protocol::ModuleLink& m_link;
    std::string m_selectedAddress;
    int m_selectedRow = 0;
    QPoint m_cursorPos;
    QTreeWidgetItem* m_rowUnderCursor = nullptr;
};

} // namespace devices
