#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// A host of a virtual LAN that is no module of the run, asking the run's server
// (10.99.0.1, port 69) for firmware as a broken or hostile host would. Each
// behaviour runs on a thread of its own in the host's namespace, sends only to the
// server's address, and ends when the object goes, or at the latest after 60 s.
class HostileHost
{
  public:
    explicit HostileHost(std::string nameSpace);
    ~HostileHost();
    HostileHost(const HostileHost&) = delete;
    HostileHost& operator=(const HostileHost&) = delete;

    // A read request for name from address every `every`, each from the next of
    // `ports` client ports in turn, which never read what comes back. Starts at
    // once, whether the server's port is open yet or not.
    void requestEvery(const std::string& address, const std::string& name, std::chrono::milliseconds every, int ports);

    // From each address, `perAddress` client ports ask for name with "timeout 255",
    // acknowledge the OACK once (a first block, sent when the option is not taken,
    // not even that), and then say nothing while holding the port.
    void holdTransfers(const std::vector<std::string>& addresses, int perAddress, const std::string& name);
    // Requests of holdTransfers answered, or waited for 2 s, so far.
    int asked() const { return m_asked; }
    // Of them, those the server began a transfer for.
    int held() const { return m_held; }

    // Requests sent so far by requestEvery.
    long requestsSent() const { return m_sent; }

  private:
    std::string m_nameSpace;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_sent{0};
    std::atomic<int> m_asked{0};
    std::atomic<int> m_held{0};
    std::vector<std::thread> m_threads;
};
