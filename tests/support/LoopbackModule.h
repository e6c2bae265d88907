#pragma once

#include "ModsimProcess.h"
#include "transport/UdpSocket.h"

#include <chrono>
#include <string>
#include <vector>

// One simulated module on 127.0.0.1 at ports of the system's choice (so tests
// running at once never collide), fetching from a host's TFTP port with the
// expected copies of the files in firmwareDir. Flashing takes 20 ms unless the
// extra options say otherwise.
class LoopbackModule
{
  public:
    LoopbackModule(const std::string& modsim, const std::string& firmwareDir, int tftpPort,
                   std::vector<std::string> extra = {});

    // The module's MAC address, modsim's default for module 1.
    static const std::string kMac;
    // An update command from host naming mac.
    static std::string updateCommand(const std::string& host, const std::string& mac = kMac);

    void send(const std::string& bytes) { m_socket.sendTo("127.0.0.1", m_port, bytes.data(), bytes.size()); }
    bool waitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        return m_process.waitFor(text, limit);
    }
    ModsimProcess& process() { return m_process; }
    const std::string& log() const { return m_process.output(); }

  private:
    ModsimProcess m_process;
    int m_port = 0;
    transport::UdpSocket m_socket;
};
