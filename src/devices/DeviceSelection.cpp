#include "devices/DeviceSelection.h"

#include "devices/CommandTarget.h"
#include "devices/DeviceRowImages.h"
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

DeviceSelection::DeviceSelection(Views views, protocol::ModuleLink& link) : m_views(views), m_link(link) {}

void DeviceSelection::enableCommands(bool enabled)
{
    m_views.setupIpAction->setEnabled(enabled);
    m_views.setupPageAction->setEnabled(enabled);
}

void DeviceSelection::onDeviceRowSelected(QTreeWidgetItem* row, bool selected)
{
    platform::SortedListView* list = m_views.deviceList;
    m_cursorPos = QCursor::pos();
    m_rowUnderCursor = list->rowAt(list->viewport()->mapFromGlobal(m_cursorPos));
    if (!selected) {
        enableCommands(false);
        list->setImageIndex(row, device_row_images::kDevice);
        m_selectedModule.reset();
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
    const discovery::Answer* module = selected ? &platform::SortedListView::answer(row) : nullptr;
    m_views.targetAddressEdit->setText(module ? platform::fromWire(module->row.ip) : QString());
    // The update leaves from the adapter the module answered on.
    m_views.hostAddressEdit->setText(QString::fromStdString(module ? module->adapter.hostAddress : m_link.hostAddress));
}

void DeviceSelection::onDeviceListEmptied()
{
    m_selectedModule.reset();
    m_views.setupIpAction->setEnabled(false);
}

void DeviceSelection::openIpSetup()
{
    if (!m_rowUnderCursor || !m_selectedModule ||
        !reachesAlone(*m_views.deviceList, *m_selectedModule, discovery::TargetKey::Mac))
        return;
    auto* dialog = new IpSetupDialog(m_views.dialogOwner, *m_views.deviceList, *m_selectedModule, m_link);
    dialog->setAttribute(Qt::WA_DeleteOnClose); // a closed dialog is never used again
    dialog->exec();
}

void DeviceSelection::openSetupPage()
{
    // An address that is none is refused by the page itself.
    if (!m_rowUnderCursor || !reachesAlone(*m_views.deviceList, m_lastSelected, discovery::TargetKey::Ip))
        return;
    QDialog* window = setuppage::setup_page_library::create(m_views.dialogOwner, m_lastSelected.row.ip);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->exec();
}

} // namespace devices
