#include "devices/DeviceDiscovery.h"

#include "devices/DeviceRowImages.h"
#include "platform/Latin1.h"
#include "platform/LogView.h"
#include "platform/SortedListView.h"
#include "protocol/DiscoveryReply.h"
#include "protocol/ShownText.h"

namespace devices
{

DeviceDiscovery::DeviceDiscovery(Views views, protocol::ModuleLink& link, transport::UiHandOver* ui)
    : m_views(views), m_link(link), m_ui(ui)
{
    m_leftOutReport.setSingleShot(true);
    m_leftOutReport.setInterval(500);
    m_leftOutReport.callOnTimeout([this] { reportLeftOut(); });
}

DeviceDiscovery::~DeviceDiscovery()
{
    // Stop the listener before the lists go; it may be waiting on the UI thread.
    m_listener.reset();
}

void DeviceDiscovery::listen(int replyPort)
{
    m_listener.reset(); // a new host address: the socket is bound afresh
    auto listener = std::make_unique<transport::UdpServer>(
        transport::UdpServer::Settings{
            .address = m_link.hostAddress,
            .port = replyPort,
            .broadcast = true,
            // A burst of replies waits in the socket while the UI thread lists the earlier ones.
            .receiveBufferBytes = 32 * 1024 * 1024},
        transport::UdpServer::Handlers{
            .received = [this](const transport::IncomingDatagram& datagram) { takeIn(datagram.bytes()); },
            .batchDelivered = [this] { showLogLines(); }},
        m_ui);
    listener->start();
    m_listener = std::move(listener);
}

void DeviceDiscovery::forgetDevices()
{
    m_views.deviceList->removeAllRows();
    m_views.updateList->removeAllRows();
    m_views.replyLog->clear();
    m_logLines.clear();
    m_leftOut = 0;
    m_leftOutReport.stop();
    protocol::clearReplySlots(m_link.exchangeSlots);
}

void DeviceDiscovery::search()
{
    forgetDevices();
    if (m_listener)
        m_listener->dropQueued();
    m_link.broadcast(std::string(protocol::kDiscoveryRequest));
}

void DeviceDiscovery::takeInReply(std::string_view datagram)
{
    takeIn(datagram);
    showLogLines();
}

void DeviceDiscovery::takeIn(std::string_view datagram)
{
    const protocol::ReplyReading reading = protocol::readDiscoveryReply(datagram, m_link.exchangeSlots);
    m_logLines.append(platform::fromWire(protocol::shownText(reading.text)));
    if (reading.accepted)
        listReply();
    emit datagramTakenIn();
}

void DeviceDiscovery::listReply()
{
    const protocol::DeviceRow module = protocol::deviceRow(m_link.exchangeSlots);
    bool leftOut = false;
    for (platform::SortedListView* deviceList : {m_views.deviceList, m_views.updateList}) {
        leftOut |= !showInList(deviceList, module);
        deviceList->setFullRowSelect(true);
    }
    if (leftOut) {
        ++m_leftOut;
        m_leftOutReport.start();
    }
}

bool DeviceDiscovery::showInList(platform::SortedListView* deviceList, const protocol::DeviceRow& module)
{
    if (deviceList->findRow(module))
        return true; // the same reply again: its row stands for it
    if (deviceList->rowCount() >= kRowLimit)
        return false;
    deviceList->addRow(module, device_row_images::kDevice);
    return true;
}

void DeviceDiscovery::showLogLines()
{
    m_views.replyLog->appendLines(m_logLines);
    m_logLines.clear();
}

void DeviceDiscovery::reportLeftOut()
{
    m_views.replyLog->appendLine(
        QStringLiteral("%1 replies left out: a device list shows at most %2 rows").arg(m_leftOut).arg(kRowLimit));
}

} // namespace devices
