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
        return;
    }
    enableCommands(true);
    m_selectedAddress = platform::toWire(list->subItem(row, 0));
    m_views.selectedAddressLabel->setText(platform::fromWire(m_selectedAddress));
    m_views.selectedAddressLengthLabel->setText(QString::number(m_selectedAddress.size()));
    list->setImageIndex(row, device_row_images::kSelected);
    m_selectedRow = list->indexOfRow(row);
}

void DeviceSelection::onUpdateRowSelected(QTreeWidgetItem* row, bool selected)
{
    m_views.targetAddressEdit->setText(selected ? m_views.updateList->subItem(row, 0) : QString());
}

void DeviceSelection::openIpSetup()
{
    if (!m_rowUnderCursor)
        return;
    auto* dialog = new IpSetupDialog(m_views.dialogOwner, *m_views.deviceList, m_selectedRow, m_link);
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
