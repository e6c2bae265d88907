#include "DeviceDiscovery.h"

#include "DeviceRowImages.h"
#include "DiscoveryReply.h"
#include "Latin1.h"
#include "SortedListView.h"

#include "LogView.h"

namespace
{
void addDeviceRow(SortedListView* list, const protocol::DeviceRow& row)
{
    QTreeWidgetItem* item = list->addRow();
    list->setCaption(item, fromWire(row.caption));
    for (const std::string* text : {&row.ip, &row.mask, &row.gateway, &row.mac})
        list->addSubItem(item, fromWire(*text));
    list->setImageIndex(item, DeviceRowImages::device);
}
} // namespace

DeviceDiscovery::DeviceDiscovery(Views views, protocol::ModuleLink& link, UiHandOver* ui)
    : m_views(views), m_link(link), m_listener(ui)
{
    // A burst of replies waits in the socket while the UI thread lists the earlier ones.
    m_listener.receiveBufferSize = 32 * 1024 * 1024;
    m_listener.onDatagram = [this](Stream& datagram, UdpBinding&) { onReply(datagram); };
}

DeviceDiscovery::~DeviceDiscovery()
{
    // Stop the listener before the lists go; it may be waiting on the UI thread.
    m_listener.setActive(false);
}

void DeviceDiscovery::listen(int replyPort)
{
    m_listener.setActive(false); // a new host address: the sockets are bound afresh
    m_listener.broadcastEnabled = true;
    if (m_listener.bindings.empty())
        m_listener.addBinding();
    m_listener.bindings[0].address = m_link.hostAddress;
    m_listener.bindings[0].port = replyPort;
    m_listener.setActive(true);
}

void DeviceDiscovery::forgetDevices()
{
    m_views.deviceList->removeAllRows();
    m_views.updateList->removeAllRows();
    m_views.replyLog->clear();
    protocol::clearReplySlots(m_link.exchangeSlots);
}

void DeviceDiscovery::search()
{
    if (onSearchStarted)
        onSearchStarted();
    forgetDevices();
    m_link.broadcast(std::string(protocol::kDiscoveryRequest));
}

void DeviceDiscovery::onReply(Stream& datagram)
{
    std::string bytes(static_cast<std::size_t>(datagram.size()), '\0');
    bytes.resize(datagram.read(bytes.data(), bytes.size()));

    const protocol::ReplyReading reading = protocol::readDiscoveryReply(bytes, m_link.exchangeSlots);
    m_views.replyLog->appendLine(fromWire(reading.text));
    if (!reading.accepted)
        return;

    const protocol::DeviceRow row = protocol::deviceRow(m_link.exchangeSlots);
    addDeviceRow(m_views.deviceList, row);
    addDeviceRow(m_views.updateList, row);
    m_views.deviceList->setFullRowSelect(true);
    m_views.updateList->setFullRowSelect(true);
}
