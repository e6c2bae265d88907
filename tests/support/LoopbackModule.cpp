/*
 * Starts a modsim process on loopback and learns from its output which port it got, so that send
 * can reach it. The constructor returns only once the module has reported ready.
 */
#include "LoopbackModule.h"

#include "protocol/Commands.h"

#include <algorithm>
#include <stdexcept>

namespace
{
std::vector<std::string> withDefaults(const std::string& firmwareDir, int tftpPort, std::vector<std::string> extra)
{
    std::vector<std::string> args = {"--bind", "127.0.0.1",  "--port",    "0",           "--web-port",
                                     "0",      "--firmware", firmwareDir, "--tftp-port", std::to_string(tftpPort)};
    // The 20 ms default is added only when the caller gave no value, so the option never appears
    // twice because of it.
    if (std::find(extra.begin(), extra.end(), "--flash-ms") == extra.end())
        extra.insert(extra.end(), {"--flash-ms", "20"});
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}
} // namespace

const std::string LoopbackModule::kMac = "00-1A-2B-00-00-01";

LoopbackModule::LoopbackModule(const std::string& modsim, const std::string& firmwareDir, int tftpPort,
                               std::vector<std::string> extra)
    : m_process(modsim, withDefaults(firmwareDir, tftpPort, std::move(extra)))
{
    if (!m_process.waitFor("ready"))
        throw std::runtime_error("modsim did not start: " + m_process.output());
    const std::string& out = m_process.output();
    // The label is 10 characters long, so "[m1] port 40123" is read from the 4. This relies on the
    // port being printed before "ready".
    m_port = std::stoi(out.substr(out.find("[m1] port ") + 10));
}

std::string LoopbackModule::updateCommand(const std::string& host, const std::string& mac)
{
    protocol::ExchangeSlots slots{};
    protocol::resetUpdateSelection(slots);
    // Written after the reset, at the byte where the MAC slot begins; slots lie kSlotSize bytes
    // apart.
    std::copy(mac.begin(), mac.end(), slots.begin() + protocol::MacAddressSlot * protocol::kSlotSize);
    return protocol::buildUpdateCommand(slots, host);
}
