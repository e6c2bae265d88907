/*
 * Keeps at most one request running, on m_worker.
 */
#include "firmware/NeighbourForgetting.h"

#include "transport/NeighbourTable.h"

namespace firmware
{

NeighbourForgetting::~NeighbourForgetting()
{
    wait();
}

void NeighbourForgetting::forget(const std::string& moduleAddress, const std::string& hostAddress)
{
    // Assigning to a std::thread that is still joinable ends the program, so the previous one is
    // joined first.
    wait();
    m_worker = std::thread([moduleAddress, hostAddress] { transport::forgetNeighbour(moduleAddress, hostAddress); });
}

void NeighbourForgetting::wait()
{
    if (m_worker.joinable())
        m_worker.join();
}

} // namespace firmware
