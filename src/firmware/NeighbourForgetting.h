#pragma once

#include <string>
#include <thread>

namespace firmware
{

// Makes the host forget a module's hardware address after an update, so it asks
// for it afresh once the module has restarted. The kernel is asked on a thread of
// its own, so the UI thread never waits; the outcome is ignored (a normal user
// has no right to do it). The thread is joined before the next one starts and
// when this object goes.
class NeighbourForgetting
{
  public:
    NeighbourForgetting() = default;
    ~NeighbourForgetting();
    NeighbourForgetting(const NeighbourForgetting&) = delete;
    NeighbourForgetting& operator=(const NeighbourForgetting&) = delete;

    // The module's entry on the adapter that holds the host address.
    void forget(const std::string& moduleAddress, const std::string& hostAddress);
    void wait();

  private:
    std::thread m_worker;
};

} // namespace firmware
