#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace update
{

// Makes the host forget an updated module's hardware address, so it asks for it
// afresh once the module has restarted. The kernel is asked on a thread of its
// own, so the run's thread never waits; the outcome is ignored (a normal user has
// no right to do it). The thread is joined before the next one starts and when
// this object goes.
class NeighbourForgetting
{
  public:
    // What forgets one address on the adapter that holds the host address;
    // transport::forgetNeighbour unless a test says otherwise.
    using Forget = std::function<void(const std::string& moduleAddress, const std::string& hostAddress)>;

    explicit NeighbourForgetting(Forget forget);
    ~NeighbourForgetting();
    NeighbourForgetting(const NeighbourForgetting&) = delete;
    NeighbourForgetting& operator=(const NeighbourForgetting&) = delete;

    void forget(std::vector<std::string> moduleAddresses, const std::string& hostAddress);
    void wait();

  private:
    Forget m_forget;
    std::thread m_worker;
};

} // namespace update
