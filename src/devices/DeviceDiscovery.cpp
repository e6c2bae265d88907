/*
 * Turns datagrams into log lines and list rows. Replies from a running search and datagrams handed
 * in by takeInReply meet in takeIn, which gives an answer to both lists at once but only queues
 * the log line; showLogLines then adds the queued lines in one go. listen() must have succeeded
 * before search() broadcasts anything, since without a search object search() only clears the
 * views.
 */
#include "devices/DeviceDiscovery.h"

#include "devices/DeviceRowImages.h"
#include "platform/DiscoveryLog.h"
#include "platform/Latin1.h"
#include "platform/LogView.h"
#include "platform/SortedListView.h"
#include "protocol/DiscoveryReply.h"
#include "protocol/ShownText.h"

#include <QLabel>

#include <algorithm>

namespace devices
{

DeviceDiscovery::DeviceDiscovery(Views views, protocol::ModuleLink& link, transport::UiHandOver* ui)
    : m_views(views), m_link(link), m_ui(ui)
{
    // Each start() begins the wait anew, so a stream of refused replies gives one line. With
    // refusals at 0, 200 and 400 ms, the report comes at about 900 ms.
    m_leftOutReport.setSingleShot(true);
    m_leftOutReport.setInterval(500);
    m_leftOutReport.callOnTimeout([this] { reportLeftOut(); });
}

DeviceDiscovery::~DeviceDiscovery()
{
    // Stop the listener before the lists go; it may be waiting on the UI thread.
    m_search.reset();
}

void DeviceDiscovery::listen(std::vector<discovery::SearchAdapter> adapters, int replyPort)
{
    // The old search has to release the port before the new one binds it, as both may use the same
    // number.
    m_search.reset(); // other adapters: the socket is bound afresh
    auto search = std::make_unique<discovery::Search>(
        discovery::Search::Settings{
            .adapters = std::move(adapters),
            .replyPort = replyPort,
            // A burst of replies waits in the socket while the UI thread lists the earlier ones.
            .receiveBufferBytes = 32 * 1024 * 1024},
        m_link,
        discovery::Search::Handlers{.arrived = [this](discovery::Arrival arrival) { takeIn(std::move(arrival)); },
                                    .batchDelivered = [this] { showLogLines(); },
                                    .adapterLost = [this](const std::string& line) { showAdapterLost(line); },
                                    .debug = platform::logDiscovery},
        m_ui);
    // The search is kept only once it listens. If listen() throws, m_search stays empty and
    // listening() is false.
    search->listen();
    m_search = std::move(search);
}

void DeviceDiscovery::forgetDevices()
{
    m_views.deviceList->removeAllRows();
    m_views.updateList->removeAllRows();
    m_views.replyLog->clear();
    m_logLines.clear();
    m_leftOutReport.stop();
    protocol::clearReplySlots(m_handedSlots);
}

void DeviceDiscovery::search()
{
    // Cleared before the broadcast, so that no reply to the new request is wiped with the old
    // rows.
    forgetDevices();
    // The lines of the last search's lost adapters go; another notice stays.
    if (!m_lostAdapters.isEmpty() && m_views.adapterNotice->text() == m_lostAdapters.join(QLatin1Char(' ')))
        m_views.adapterNotice->clear();
    m_lostAdapters.clear();
    if (m_search)
        m_search->start();
}

void DeviceDiscovery::takeInReply(std::string_view datagram, const std::string& sender)
{
    // The reader fills m_handedSlots, and deviceRow below builds the row from the same slots, so
    // the two calls belong together in this order.
    const protocol::ReplyReading reading = protocol::readDiscoveryReply(datagram, m_handedSlots);
    discovery::Arrival arrival{.text = reading.text, .answer = std::nullopt};
    if (reading.accepted) {
        arrival.answer = discovery::Answer{.row = protocol::deviceRow(m_handedSlots), .sender = sender};
        if (m_search && !m_search->adapters().empty())
            arrival.answer->adapter = m_search->adapters().front();
    }
    takeIn(std::move(arrival));
    showLogLines();
}

void DeviceDiscovery::takeIn(discovery::Arrival arrival)
{
    // Every datagram gets its log line, also one that is no module's answer.
    m_logLines.append(platform::fromWire(protocol::shownText(arrival.text)));
    if (arrival.answer) {
        bool leftOut = false;
        // The order of the two lists matters: the answer is moved away on the second pass, so
        // updateList has to stay last.
        for (platform::SortedListView* deviceList : {m_views.deviceList, m_views.updateList}) {
            // The last list takes the answer itself; the first a copy.
            discovery::Answer answer = deviceList == m_views.updateList ? std::move(*arrival.answer) : *arrival.answer;
            // The |= evaluates take() for both lists, even when the first has already left the
            // answer out.
            leftOut |= deviceList->take(std::move(answer), device_row_images::kDevice).outcome ==
                       discovery::AnswerList::Taken::Outcome::LeftOut;
            deviceList->setFullRowSelect(true);
        }
        if (leftOut)
            m_leftOutReport.start();
    }
    emit datagramTakenIn();
}

void DeviceDiscovery::showLogLines()
{
    m_views.replyLog->appendLines(m_logLines);
    m_logLines.clear();
}

void DeviceDiscovery::reportLeftOut()
{
    // Both lists are offered the same replies, so adding their counts would count a reply twice.
    // With 12 and 9 left out, the line says 12.
    const std::size_t leftOut =
        std::max(m_views.deviceList->answers().leftOut(), m_views.updateList->answers().leftOut());
    m_views.replyLog->appendLine(QStringLiteral("%1 replies left out: a device list shows at most %2 rows")
                                     .arg(leftOut)
                                     .arg(discovery::AnswerList::kLimit));
}

void DeviceDiscovery::showAdapterLost(const std::string& line)
{
    // The lines add up during one search, so a second lost adapter does not hide the first.
    m_lostAdapters << QString::fromStdString(line);
    m_views.adapterNotice->setText(m_lostAdapters.join(QLatin1Char(' ')));
}

} // namespace devices
