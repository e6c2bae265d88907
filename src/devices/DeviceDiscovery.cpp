#include "DeviceDiscovery.h"

#include "DeviceRowImages.h"
#include "DiscoveryReply.h"
#include "Latin1.h"
#include "LogView.h"
#include "ShownText.h"
#include "SortedListView.h"

DeviceDiscovery::DeviceDiscovery(Views views, protocol::ModuleLink& link, UiHandOver* ui)
    : m_views(views), m_link(link), m_listener(ui)
{
    // A burst of replies waits in the socket while the UI thread lists the earlier ones.
    m_listener.receiveBufferSize = 32 * 1024 * 1024;
    m_listener.onDatagram = [this](Stream& datagram, UdpBinding&) { takeIn(datagram); };
    m_listener.onBatchDone = [this] { showLogLines(); };
    m_leftOutReport.setSingleShot(true);
    m_leftOutReport.setInterval(500);
    m_leftOutReport.callOnTimeout([this] { reportLeftOut(); });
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
    m_logLines.clear();
    m_leftOut = 0;
    m_leftOutReport.stop();
    protocol::clearReplySlots(m_link.exchangeSlots);
}

void DeviceDiscovery::search()
{
    forgetDevices();
    m_listener.dropQueued();
    m_link.broadcast(std::string(protocol::kDiscoveryRequest));
}

void DeviceDiscovery::onReply(Stream& datagram)
{
    takeIn(datagram);
    showLogLines();
}

void DeviceDiscovery::takeIn(Stream& datagram)
{
    std::string bytes(static_cast<std::size_t>(datagram.size()), '\0');
    bytes.resize(datagram.read(bytes.data(), bytes.size()));

    const protocol::ReplyReading reading = protocol::readDiscoveryReply(bytes, m_link.exchangeSlots);
    m_logLines.append(fromWire(protocol::shownText(reading.text)));
    if (!reading.accepted)
        return;

    const protocol::DeviceRow row = protocol::deviceRow(m_link.exchangeSlots);
    const QStringList texts{fromWire(row.caption), fromWire(row.ip), fromWire(row.mask), fromWire(row.gateway),
                            fromWire(row.mac)};
    bool leftOut = false;
    for (SortedListView* deviceList : {m_views.deviceList, m_views.updateList}) {
        leftOut |= !showInList(deviceList, texts);
        deviceList->setFullRowSelect(true);
    }
    if (leftOut) {
        ++m_leftOut;
        m_leftOutReport.start();
    }
}

bool DeviceDiscovery::showInList(SortedListView* deviceList, const QStringList& texts)
{
    if (deviceList->findRow(texts))
        return true; // the same reply again: its row stands for it
    if (deviceList->rowCount() >= kRowLimit)
        return false;
    deviceList->addRow(texts, DeviceRowImages::device);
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
