/*
 * Broadcasts a discovery request on one or more adapters and turns each datagram that comes back
 * into an Arrival. listen() opens the UDP listener and must come before start() for replies to be
 * heard, as start() does not open it. Received datagrams go through take(), which reads them into
 * the slots, matches them to an adapter and calls the arrived handler. The starting side never
 * touches the slots; it only raises m_forgetReply for take() to act on. QueuedSearch puts a
 * bounded queue behind that handler, emptied by waitForArrivals().
 */
#include "discovery/Search.h"

#include "discovery/AnswerList.h"
#include "protocol/DiscoveryReply.h"
#include "transport/HostAdapters.h"
#include "transport/UdpServer.h"

#include <algorithm>
#include <utility>

namespace discovery
{

namespace
{
// Why an adapter can no longer be searched; empty while it can.
std::string absence(const std::vector<transport::HostAdapter>& present, const SearchAdapter& adapter)
{
    // Matched by name, then checked for state, then for the address, so the first reason that
    // applies is the one reported.
    const auto found = std::find_if(present.begin(), present.end(),
                                    [&](const transport::HostAdapter& a) { return a.name == adapter.name; });
    if (found == present.end())
        return "it is gone";
    if (!found->up || !found->running)
        return "it is down";
    if (std::find(found->ipv4.begin(), found->ipv4.end(), adapter.hostAddress) == found->ipv4.end())
        return "it no longer has that address";
    return {};
}
} // namespace

// m_lost takes its size from m_settings, not from the parameter, which has been moved from by
// then; this relies on m_settings being declared first.
Search::Search(Settings settings, protocol::ModuleLink& link, Handlers handlers, transport::UiHandOver* ui)
    : m_settings(sharingTheLimit(std::move(settings))), m_link(link), m_handlers(std::move(handlers)), m_ui(ui),
      m_lost(m_settings.adapters.size(), false)
{
}

Search::Settings Search::sharingTheLimit(Settings settings)
{
    // Two adapters get 2048 answers each, three get 1365, the remainder being dropped. With no
    // adapters the body does not run, so there is no division by zero.
    for (SearchAdapter& adapter : settings.adapters)
        adapter.answerLimit = AnswerList::kLimit / settings.adapters.size();
    return settings;
}

Search::~Search()
{
    m_listener.reset(); // may be delivering on the UI thread
}

void Search::listen()
{
    // The old listener has to let go of the reply port before a new one can bind it.
    m_listener.reset();
    const bool oneAdapter = m_settings.adapters.size() == 1;
    auto listener = std::make_unique<transport::UdpServer>(
        transport::UdpServer::Settings{// On several adapters, every address: one socket, so one order of arrival.
                                       .address = oneAdapter ? m_settings.adapters.front().hostAddress : std::string(),
                                       .port = m_settings.replyPort,
                                       .broadcast = true,
                                       .receiveBufferBytes = m_settings.receiveBufferBytes},
        transport::UdpServer::Handlers{
            .received =
                [this](const transport::IncomingDatagram& datagram) {
                    take(datagram.bytes(), datagram.senderAddress(), datagram.interfaceIndex());
                },
            .batchDelivered = m_handlers.batchDelivered,
            .dropped =
                [debug = m_handlers.debug](const transport::DroppedDatagram& dropped) {
                    if (debug)
                        debug("datagram of " + std::to_string(dropped.size) + " bytes from " + dropped.senderAddress +
                              " turned away: " + transport::dropReasonText(dropped.reason));
                }},
        m_ui);
    // Started while still a local: if start() throws, m_listener stays null, listening() is false
    // and boundPort() is 0.
    listener->start();
    m_listener = std::move(listener);
}

bool Search::listening() const
{
    return m_listener && m_listener->running();
}

int Search::boundPort() const
{
    return m_listener ? m_listener->boundPort() : 0;
}

void Search::start()
{
    // The order matters: queued datagrams are dropped before the request goes out, since dropping
    // them afterwards could lose replies to the new request.
    if (m_listener)
        m_listener->dropQueued();
    m_forgetReply = true;
    // Each new search tries lost adapters again; repeatRequest() does not, so an adapter is
    // reported lost at most once per search.
    std::fill(m_lost.begin(), m_lost.end(), false);
    broadcastRequest();
}

void Search::repeatRequest()
{
    broadcastRequest();
}

void Search::broadcastRequest()
{
    const std::string request(protocol::kDiscoveryRequest);
    const bool several = m_settings.adapters.size() > 1;
    // A broadcast through an adapter that is down or unplugged seldom fails: its state says so.
    const auto present = several ? transport::listHostAdapters() : std::nullopt;
    std::size_t sent = 0;
    std::exception_ptr lastFailure;
    for (std::size_t i = 0; i < m_settings.adapters.size(); ++i) {
        if (m_lost[i])
            continue;
        const SearchAdapter& adapter = m_settings.adapters[i];
        // When the adapters could not be listed, or there is just one, the reason stays empty and
        // the broadcast itself is the test.
        std::string why = present ? absence(*present, adapter) : std::string();
        if (why.empty()) {
            try {
                m_link.broadcastFrom(adapter.hostAddress, request);
                ++sent;
                continue;
            } catch (const std::exception& failure) {
                lastFailure = std::current_exception();
                // A single adapter is not marked lost or reported: its failure is thrown below,
                // and a later repeatRequest() tries it again.
                if (!several)
                    break;
                why = failure.what();
            }
        }
        m_lost[i] = true;
        if (m_handlers.adapterLost)
            m_handlers.adapterLost("Adapter " + adapter.name + " (" + adapter.hostAddress + ") was lost: " + why +
                                   "; the search goes on without it");
    }
    // One broadcast that went out is enough to keep the search going; the other failures have
    // already been reported through adapterLost.
    if (sent == 0 && lastFailure)
        std::rethrow_exception(lastFailure);
}

const SearchAdapter* Search::adapterOf(int interfaceIndex) const
{
    if (m_settings.adapters.size() == 1)
        return &m_settings.adapters.front(); // the listener keeps only what reached its address
    // With several adapters the listener is bound to every address, so a datagram may come in on
    // one that was not chosen; that gives null, and take() makes no answer of it.
    const auto found = std::find_if(m_settings.adapters.begin(), m_settings.adapters.end(),
                                    [&](const SearchAdapter& adapter) { return adapter.index == interfaceIndex; });
    return found == m_settings.adapters.end() ? nullptr : &*found;
}

void Search::take(std::string_view bytes, const std::string& sender, int interfaceIndex)
{
    // The exchange reads and lowers the flag in one step, so the slots are cleared once per start.
    // Clearing them here keeps them to the delivering thread.
    if (m_forgetReply.exchange(false))
        protocol::clearReplySlots(m_slots);
    const protocol::ReplyReading reading = protocol::readDiscoveryReply(bytes, m_slots);
    // The text is passed on even when the datagram is refused or its adapter is not searched; the
    // arrival then has no answer.
    Arrival arrival{.text = reading.text, .answer = std::nullopt};
    if (!reading.accepted) {
        if (m_handlers.debug)
            m_handlers.debug("datagram of " + std::to_string(bytes.size()) + " bytes from " + sender +
                             " turned away: no reply tag");
    } else if (const SearchAdapter* adapter = adapterOf(interfaceIndex)) {
        // The adapter goes along with its answerLimit, which AnswerList::take() checks.
        arrival.answer = Answer{.row = protocol::deviceRow(m_slots), .sender = sender, .adapter = *adapter};
    } else if (m_handlers.debug) {
        m_handlers.debug("reply from " + sender + " turned away: it came in on an adapter the search does not use");
    }
    if (m_handlers.arrived)
        m_handlers.arrived(std::move(arrival));
}

// m_debug copies the sink before it is moved into the handlers, which holds because m_debug is
// declared ahead of m_search. No UI hand-over is given, so arrivals come on the listener's thread
// and the queue needs the mutex.
QueuedSearch::QueuedSearch(Search::Settings settings, protocol::ModuleLink& link, DebugSink debug,
                           std::function<void(const std::string& line)> adapterLost)
    : m_debug(debug), m_search(std::move(settings), link,
                               Search::Handlers{.arrived =
                                                    [this](Arrival arrival) {
                                                        {
                                                            std::lock_guard lock(m_mutex);
                                                            // A full queue keeps what it has and only counts the
                                                            // newcomer. Returning without a notification loses
                                                            // no wake-up, as the queue is not empty.
                                                            if (m_queue.size() >= kQueueLimit) {
                                                                ++m_overflow;
                                                                return;
                                                            }
                                                            m_queue.push_back(std::move(arrival));
                                                        }
                                                        m_arrived.notify_one();
                                                    },
                                                .adapterLost = std::move(adapterLost),
                                                .debug = std::move(debug)})
{
}

std::vector<Arrival> QueuedSearch::waitForArrivals(std::chrono::steady_clock::time_point deadline)
{
    std::vector<Arrival> arrivals;
    std::size_t overflow = 0;
    {
        std::unique_lock lock(m_mutex);
        // The predicate is checked first, so waiting arrivals are returned even after the deadline
        // has passed. On a timeout the result is empty.
        m_arrived.wait_until(lock, deadline, [this] { return !m_queue.empty(); });
        arrivals.swap(m_queue);
        overflow = std::exchange(m_overflow, 0);
    }
    // Reported after the lock is released, so a slow sink does not hold up the listener.
    if (overflow > 0 && m_debug)
        m_debug(std::to_string(overflow) + " datagrams turned away: more than " + std::to_string(kQueueLimit) +
                " were waiting to be read");
    return arrivals;
}

} // namespace discovery
