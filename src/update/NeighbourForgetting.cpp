/*
 * Hands a list of addresses to a worker thread that calls m_forget for one after another; forget()
 * and the destructor both go through wait() first.
 */
#include "update/NeighbourForgetting.h"

#include "transport/NeighbourTable.h"

namespace update
{

NeighbourForgetting::NeighbourForgetting(Forget forget)
    : m_forget(forget ? std::move(forget) : [](const std::string& module, const std::string& host) {
          transport::forgetNeighbour(module, host);
      })
{
}

NeighbourForgetting::~NeighbourForgetting()
{
    // The worker uses m_forget through this object, so it has to end before the members go.
    wait();
}

void NeighbourForgetting::forget(std::vector<std::string> moduleAddresses, const std::string& hostAddress)
{
    // Assigning to a std::thread that is still joinable would terminate the program.
    wait();
    m_worker = std::thread([this, addresses = std::move(moduleAddresses), hostAddress] {
        for (const std::string& address : addresses)
            m_forget(address, hostAddress);
    });
}

void NeighbourForgetting::wait()
{
    if (m_worker.joinable())
        m_worker.join();
}

} // namespace update
