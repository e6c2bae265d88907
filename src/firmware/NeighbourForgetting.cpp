#include "NeighbourForgetting.h"

#include "NeighbourTable.h"

NeighbourForgetting::~NeighbourForgetting()
{
    wait();
}

void NeighbourForgetting::forget(const std::string& moduleAddress, const std::string& hostAddress)
{
    wait();
    m_worker = std::thread([moduleAddress, hostAddress] { forgetNeighbour(moduleAddress, hostAddress); });
}

void NeighbourForgetting::wait()
{
    if (m_worker.joinable())
        m_worker.join();
}
