#pragma once

#include "devices/ListExport.h"
#include "discovery/Answer.h"
#include "protocol/ModuleLink.h"

#include <QPoint>

#include <functional>
#include <optional>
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

// Picking modules in the device lists, and the lists' context menus: the IP
// setup dialog and the module's setup page for the module picked, addresses in
// one go for several (IpSequenceDialog), and the list written to a file. The
// module picked is kept as the answer its row showed when it was selected: a
// row that moves because another reply sorts in above it changes nothing. Neither
// command goes to a module whose MAC (IP setup) or IP address (its page) other
// rows of the device list share: a box names them all.
class DeviceSelection
{
  public:
    struct Views {
        platform::SortedListView* deviceList;
        platform::SortedListView* updateList;
        QLineEdit* hostAddressEdit;         // the adapter address the update list's selected module answered on
        QLineEdit* targetAddressEdit;       // the update list's selected module
        QLabel* selectedAddressLabel;       // hidden: the selected module's address
        QLabel* selectedAddressLengthLabel; // hidden: that address's length
        QAction* setupIpAction;
        QAction* setupPageAction;
        QWidget* dialogOwner; // of the IP setup dialog and the setup page window
    };

    // search searches again, as the search button does.
    DeviceSelection(Views views, protocol::ModuleLink& link, std::function<void()> search);

    // The menu commands are enabled while a row is selected.
    void enableCommands(bool enabled);
    void onDeviceRowSelected(QTreeWidgetItem* row, bool selected);
    void onUpdateRowSelected(QTreeWidgetItem* row, bool selected);
    // The emptied list shows no module to set up: its last selection is no longer one.
    void onDeviceListEmptied();
    // The menu commands act only when the selection was made on a row under the
    // mouse, or the menu was opened on a picked row. With several rows picked,
    // Setup IP opens the dialog for addresses in one go; the setup page is the
    // page of the module picked last.
    void openIpSetup();
    void openSetupPage();
    // Writes the modules a list shows, in its order, to a file the user chooses:
    // CSV or JSON by the file's extension or the chosen filter.
    void exportList(const platform::SortedListView& list);
    void setExportPathChooser(ExportPathChooser chooser) { m_chooseExportPath = std::move(chooser); }

    // The module of the row selected in the device list; none once that row has
    // been deselected or the list emptied.
    const std::optional<discovery::Answer>& selectedModule() const { return m_selectedModule; }
    // The address of the module selected last, kept when its row is gone.
    const std::string& selectedAddress() const { return m_lastSelected.row.ip; }
    QTreeWidgetItem* rowUnderCursor() const { return m_rowUnderCursor; }

  private:
    // Whether the menu's command was asked for on a picked row.
    bool aimed() const;

    Views m_views;
    protocol::ModuleLink& m_link;
    std::function<void()> m_search;
    ExportPathChooser m_chooseExportPath;
    std::optional<discovery::Answer> m_selectedModule;
    discovery::Answer m_lastSelected; // kept when its row is gone: its page still opens
    QPoint m_cursorPos;
    QTreeWidgetItem* m_rowUnderCursor = nullptr;
};

} // namespace devices
