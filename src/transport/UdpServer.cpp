#include "transport/UdpServer.h"

#include "transport/DestinationFilter.h"
#include "transport/NetworkErrors.h"

#include <atomic>
#include <optional>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace transport
{

void IncomingDatagram::reply(std::string_view bytes) const
{
    m_socket.sendTo(senderAddress(), senderPort(), bytes.data(), bytes.size(), m_received.local);
}

const char* dropReasonText(DroppedDatagram::Reason reason)
{
    switch (reason) {
    case DroppedDatagram::Reason::Empty:
        return "empty";
    case DroppedDatagram::Reason::TooLarge:
        return "too large";
    case DroppedDatagram::Reason::OtherDestination:
        return "sent to another address";
    case DroppedDatagram::Reason::Stale:
        return "queued before a new start";
    }
    return "";
}

namespace
{
// The most datagrams handed over at once: enough to list a burst quickly, few
// enough that the UI thread is back to its other work within milliseconds.
constexpr std::size_t kBatchLimit = 256;
} // namespace

// One start: its socket, the listener thread and the hand-over it waits in. A new
// start gets a new one, so stopping (which cancels the hand-over for good) never
// affects the next.
struct UdpServer::Run {
    explicit Run(UiHandOver* ui) : sync(ui) {}
    ~Run()
    {
        if (listener.joinable())
            listener.join();
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void stop()
    {
        stopping = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
        sync.cancel(); // a listener waiting on the UI thread, or about to, gives up instead
    }
    bool deliveringOnThisThread() const { return deliveringOn.load() == std::this_thread::get_id(); }

    UdpSocket socket;
    std::optional<DestinationFilter> filter; // on a unicast address
    std::vector<Datagram> batch;             // the listener's; buffers kept from batch to batch
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<std::thread::id> deliveringOn{}; // the thread inside this run's handler, if any
    SyncCall sync;
    std::thread listener;
};

UdpServer::UdpServer(Settings settings, Handlers handlers, UiHandOver* ui)
    : m_settings(std::move(settings)), m_handlers(std::move(handlers)), m_ui(ui)
{
}

UdpServer::~UdpServer()
{
    stop();
    m_retired.clear();
}

int UdpServer::boundPort() const
{
    return m_run ? m_run->socket.localPort() : 0;
}

void UdpServer::start()
{
    if (m_run)
        return;
    joinRetired(); // their sockets may hold the port about to be bound
    auto run = std::make_unique<Run>(m_ui);
    const auto address = parseIPv4(m_settings.address);
    const bool unicast = address && address->s_addr != htonl(INADDR_ANY) && address->s_addr != htonl(INADDR_BROADCAST);
    if (unicast && m_settings.receiveBroadcasts) {
        UdpSocket().bind(m_settings.address, 0); // an address the host does not have fails as it would
        run->socket.bind("", m_settings.port);
        run->filter.emplace(*address);
    } else {
        run->socket.bind(m_settings.address, m_settings.port);
    }
    run->socket.reportArrival(); // for the filter and the arrival times
    if (m_settings.receiveBufferBytes > 0)
        run->socket.setReceiveBuffer(m_settings.receiveBufferBytes);
    run->socket.setBroadcast(m_settings.broadcast);
    run->wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (run->wakeFd < 0)
        throw SocketAllocationError();
    run->batch.resize(kBatchLimit);
    Run& started = *run;
    run->listener = std::thread([this, &started] { listen(started); }); // may throw: nothing is kept
    m_run = std::move(run);
}

void UdpServer::dropQueued()
{
    m_dropBeforeNs = realtimeNowNs();
}

void UdpServer::stop()
{
    if (!m_run)
        return;
    std::unique_ptr<Run> run = std::move(m_run);
    run->stop();
    if (run->deliveringOnThisThread())
        m_retired.push_back(std::move(run)); // its listener waits for this very handler to return
    run.reset();                             // joins the listener
    joinRetired();
}

void UdpServer::joinRetired()
{
    std::erase_if(m_retired, [](const std::unique_ptr<Run>& run) { return !run->deliveringOnThisThread(); });
}

void UdpServer::listen(Run& run)
{
    while (!run.stopping) {
        if (!waitReadable(run.socket.fd(), -1, run.wakeFd) || run.stopping)
            continue;
        if (const std::size_t count = receiveBatch(run))
            deliverBatch(run, count);
    }
}

// Takes in what waits in one socket, up to a batch; returns how many datagrams
// are to be delivered. The receives are bounded too, so that a flood of datagrams
// that are all dropped still lets the listener see a stop.
std::size_t UdpServer::receiveBatch(Run& run)
{
    std::size_t count = 0;
    for (std::size_t received = 0; count < run.batch.size() && received < 4 * kBatchLimit; ++received) {
        Datagram& datagram = run.batch[count];
        if (!receiveDatagramInto(run.socket.fd(), m_settings.maxDatagramBytes, false, datagram))
            break;
        if (datagram.bytes.empty())
            drop(datagram, DroppedDatagram::Reason::Empty);
        else if (datagram.truncated)
            drop(datagram, DroppedDatagram::Reason::TooLarge);
        else if (run.filter && !run.filter->keeps(datagram))
            drop(datagram, DroppedDatagram::Reason::OtherDestination);
        else
            ++count;
    }
    return count;
}

void UdpServer::drop(const Datagram& datagram, DroppedDatagram::Reason reason) const
{
    if (m_handlers.dropped)
        m_handlers.dropped({datagram.peerIP, datagram.peerPort, datagram.bytes.size(), reason});
}

void UdpServer::deliverBatch(Run& run, std::size_t count)
{
    // A handler that fails ends its round: the failure is shown, and the rest of
    // the batch follows in a round of its own.
    std::size_t next = 0;
    bool done = false;
    auto deliverRound = [&] {
        // Marks the thread in the handler, so a stop() from there does not wait for itself.
        struct Delivering {
            Run& r;
            explicit Delivering(Run& r) : r(r) { r.deliveringOn = std::this_thread::get_id(); }
            ~Delivering() { r.deliveringOn = std::thread::id(); }
        } delivering(run);
        while (next < count && !run.stopping) {
            const Datagram& datagram = run.batch[next++];
            if (datagram.arrivalNs < m_dropBeforeNs) {
                drop(datagram, DroppedDatagram::Reason::Stale);
                continue;
            }
            if (m_handlers.received)
                m_handlers.received(IncomingDatagram(datagram, run.socket));
        }
        done = true;
        if (m_handlers.batchDelivered && !run.stopping)
            m_handlers.batchDelivered();
    };
    while (!done && !run.stopping)
        if (!run.sync.run(deliverRound))
            return;
}

} // namespace transport
