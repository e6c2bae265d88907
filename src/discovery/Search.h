#pragma once

#include "discovery/Answer.h"
#include "protocol/ExchangeSlots.h"
#include "protocol/ModuleLink.h"
#include "protocol/Ports.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace transport
{
class UdpServer;
class UiHandOver;
struct HostAdapter;
} // namespace transport

namespace discovery
{

// One datagram that reached the reply port, as a search hands it over.
struct Arrival {
    std::string text;             // its reply text, as the reply log shows it
    std::optional<Answer> answer; // when it was a module's reply
};

// A search for the modules over one or more adapters: it broadcasts the
// discovery request through each, and hands over each datagram that reaches the
// reply port, read as the replies are read (the run-on of a full field included),
// with the answer's sender and adapter. On one adapter it listens on that
// adapter's address; on several, on every address, and a datagram is known by
// the adapter it came in on.
class Search
{
  public:
    struct Settings {
        std::vector<SearchAdapter> adapters;
        int replyPort = protocol::kReplyPort;
        int receiveBufferBytes = 4 * 1024 * 1024; // a burst of replies from a large site
    };
    struct Handlers {
        // Each datagram, one at a time in order of arrival: on the UI thread with a
        // hand-over, else on the listener's thread.
        std::function<void(Arrival)> arrived{};
        // After a batch of datagrams has been handed over.
        std::function<void()> batchDelivered{};
        // An adapter that failed while the others went on, as one line for the user.
        std::function<void(const std::string& line)> adapterLost{};
        DebugSink debug{};
    };

    // Broadcasts go out through the link (its command port, a socket per adapter).
    Search(Settings settings, protocol::ModuleLink& link, Handlers handlers, transport::UiHandOver* ui = nullptr);
    ~Search();
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // Binds the reply port; throws when it cannot (transport's NetworkError).
    void listen();
    bool listening() const;
    // The reply port bound (useful when the settings asked for port 0); 0 when not listening.
    int boundPort() const;
    // Starts a search: datagrams that came before it are dropped, the reading
    // forgets the last reply, and the request goes out on every adapter. An
    // adapter whose broadcast fails is reported lost while others are left;
    // when none is, the failure is thrown.
    void start();
    // The request again, on the adapters not lost.
    void repeatRequest();

    const std::vector<SearchAdapter>& adapters() const { return m_settings.adapters; }

  private:
    // Each adapter lists its share of the answer limit.
    static Settings sharingTheLimit(Settings settings);
    void take(std::string_view bytes, const std::string& sender, int interfaceIndex);
    const SearchAdapter* adapterOf(int interfaceIndex) const;
    void broadcastRequest();

    const Settings m_settings;
    protocol::ModuleLink& m_link;
    const Handlers m_handlers;
    transport::UiHandOver* m_ui;
    protocol::ExchangeSlots m_slots{}; // the reading's, on the delivering thread only
    std::atomic<bool> m_forgetReply{false};
    std::vector<bool> m_lost;                         // by adapter, on the thread that starts searches
    std::unique_ptr<transport::UdpServer> m_listener; // last: it stops before the rest goes
};

// A search whose arrivals wait in a bounded queue until taken, for a caller
// that waits for replies rather than being called with them (zdv, tests, benchmarks).
class QueuedSearch
{
  public:
    static constexpr std::size_t kQueueLimit = 16384;

    QueuedSearch(Search::Settings settings, protocol::ModuleLink& link, DebugSink debug,
                 std::function<void(const std::string& line)> adapterLost);

    void listen() { m_search.listen(); }
    void start() { m_search.start(); }
    void repeatRequest() { m_search.repeatRequest(); }
    // The arrivals since the last call; waits for the first one until the deadline.
    std::vector<Arrival> waitForArrivals(std::chrono::steady_clock::time_point deadline);
    const std::vector<SearchAdapter>& adapters() const { return m_search.adapters(); }

  private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Arrival> m_queue;
    std::size_t m_overflow = 0;
    DebugSink m_debug;
    Search m_search; // last: its listener fills the fields above
};

} // namespace discovery
