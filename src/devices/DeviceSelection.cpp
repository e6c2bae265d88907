/*
 * Keeps track of which module the user means and opens the dialogs for it. Selection changes
 * record the answer behind the row, the row under the mouse and the label texts; the menu commands
 * later work from that record and not from the row. Two records are kept: m_selectedModule follows
 * the selection and can be empty, while m_lastSelected survives deselection and serves the setup
 * page.
 */
#include "devices/DeviceSelection.h"

#include "devices/CommandTarget.h"
#include "devices/DeviceRowImages.h"
#include "devices/IpSequenceDialog.h"
#include "devices/IpSetupDialog.h"
#include "platform/Latin1.h"
#include "platform/SortedListView.h"
#include "setuppage/SetupPageLibrary.h"

#include <QAction>
#include <QCursor>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

namespace devices
{

DeviceSelection::DeviceSelection(Views views, protocol::ModuleLink& link, std::function<void()> search)
    : m_views(views), m_link(link), m_search(std::move(search)), m_chooseExportPath(chooseExportPath(views.dialogOwner))
{
}

void DeviceSelection::enableCommands(bool enabled)
{
    m_views.setupIpAction->setEnabled(enabled);
    m_views.setupPageAction->setEnabled(enabled);
}

void DeviceSelection::onDeviceRowSelected(QTreeWidgetItem* row, bool selected)
{
    platform::SortedListView* list = m_views.deviceList;
    // The mouse position is taken at the moment of the selection change, because aimed() asks
    // later whether the selection was made on a row.
    m_cursorPos = QCursor::pos();
    m_rowUnderCursor = list->rowAt(list->viewport()->mapFromGlobal(m_cursorPos));
    if (!selected) {
        list->setImageIndex(row, device_row_images::kDevice);
        // Compared by serial, so that deselecting one row does not drop a module picked from
        // another row in the meantime.
        if (m_selectedModule && m_selectedModule->serial == platform::SortedListView::answer(row).serial)
            m_selectedModule.reset();
        // Another row still picked is the module picked: the current one, or the first.
        QTreeWidgetItem* still = list->currentItem();
        // With A, B and C picked and C, the current row, deselected, C is still current but no
        // longer selected, so the first selected item takes its place.
        if (!m_selectedModule && list->selectionModel()->hasSelection()) {
            if (!still || !still->isSelected())
                still = list->selectedItems().value(0);
            if (still)
                m_selectedModule = platform::SortedListView::answer(still);
        }
        enableCommands(m_selectedModule.has_value());
        return;
    }
    enableCommands(true);
    m_selectedModule = platform::SortedListView::answer(row);
    m_lastSelected = *m_selectedModule;
    const std::string& address = m_lastSelected.row.ip;
    m_views.selectedAddressLabel->setText(platform::fromWire(address));
    m_views.selectedAddressLengthLabel->setText(QString::number(address.size()));
    list->setImageIndex(row, device_row_images::kSelected);
}

void DeviceSelection::onUpdateRowSelected(QTreeWidgetItem* row, bool selected)
{
    // Deselecting empties the target address and puts the link's own host address back.
    const discovery::Answer* module = selected ? &platform::SortedListView::answer(row) : nullptr;
    m_views.targetAddressEdit->setText(module ? platform::fromWire(module->row.ip) : QString());
    // The update leaves from the adapter the module answered on.
    m_views.hostAddressEdit->setText(QString::fromStdString(module ? module->adapter.hostAddress : m_link.hostAddress));
}

void DeviceSelection::onDeviceListEmptied()
{
    m_selectedModule.reset();
    // The setup page command is left as it is, since it works from m_lastSelected, which is kept
    // here.
    m_views.setupIpAction->setEnabled(false);
}

bool DeviceSelection::aimed() const
{
    // The row under the mouse is the one noted at the last selection change, not the one there
    // now.
    return m_rowUnderCursor || m_views.deviceList->menuRow();
}

void DeviceSelection::openIpSetup()
{
    if (!aimed() || !m_selectedModule)
        return;
    // Several picked rows are handled before the shared MAC check, which concerns a single module
    // only.
    if (std::vector<discovery::Answer> picked = m_views.deviceList->pickedAnswers(); picked.size() > 1) {
        auto* dialog =
            new IpSequenceDialog(m_views.dialogOwner, *m_views.deviceList, std::move(picked), m_link, m_search);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->exec();
        return;
    }
    if (!reachesAlone(*m_views.deviceList, *m_selectedModule, discovery::TargetKey::Mac))
        return;
    auto* dialog = new IpSetupDialog(m_views.dialogOwner, *m_views.deviceList, *m_selectedModule, m_link);
    dialog->setAttribute(Qt::WA_DeleteOnClose); // a closed dialog is never used again
    dialog->exec();
}

void DeviceSelection::openSetupPage()
{
    // An address that is none is refused by the page itself.
    if (!aimed() || !reachesAlone(*m_views.deviceList, m_lastSelected, discovery::TargetKey::Ip))
        return;
    QDialog* window = setuppage::setup_page_library::create(m_views.dialogOwner, m_lastSelected.row.ip);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->exec();
}

} // namespace devices

namespace devices
{

void DeviceSelection::exportList(const platform::SortedListView& list)
{
    const ExportPath path = m_chooseExportPath();
    // An empty path means no file was chosen, and nothing is written.
    if (!path.path.isEmpty())
        writeList(list.answers().answers(), path);
}

} // namespace devices
