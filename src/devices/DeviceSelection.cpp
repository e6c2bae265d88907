#include "devices/DeviceSelection.h"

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
    m_selectedModule = platform::SortedListView::module(row);
    m_selectedAddress = m_selectedModule->ip;
    m_views.selectedAddressLabel->setText(platform::fromWire(m_selectedAddress));
    m_views.selectedAddressLengthLabel->setText(QString::number(m_selectedAddress.size()));
    list->setImageIndex(row, device_row_images::kSelected);
}

void DeviceSelection::onUpdateRowSelected(QTreeWidgetItem* row, bool selected)
{
    m_views.targetAddressEdit->setText(selected ? platform::fromWire(platform::SortedListView::module(row).ip)
                                                : QString());
}

void DeviceSelection::onDeviceListEmptied()
{
    m_selectedModule.reset();
    m_views.setupIpAction->setEnabled(false);
}

void DeviceSelection::openIpSetup()
{
    if (!m_rowUnderCursor || !m_selectedModule)
        return;
    auto* dialog = new IpSetupDialog(m_views.dialogOwner, *m_views.deviceList, *m_selectedModule, m_link);
    dialog->setAttribute(Qt::WA_DeleteOnClose); // a closed dialog is never used again
    dialog->exec();
}

void DeviceSelection::openSetupPage()
{
    if (!m_rowUnderCursor)
        return;
    QDialog* window = setuppage::setup_page_library::create(m_views.dialogOwner, m_selectedAddress);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->exec();
}

} // namespace devices
