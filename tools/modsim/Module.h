#pragma once

#include "FirmwareFetch.h"
#include "WebServer.h"
#include "protocol/DiscoveryReply.h"
#include "transport/UdpSocket.h"

#include <memory>
#include <optional>
#include <string>

namespace modsim
{

class DatagramLog;

// How one simulated module is set up.
struct ModuleConfig {
    int index = 1;                  // 1-based; names the module "m<index>" in the log
    std::string nameSpace;          // network namespace to run in; empty stays where the process is
    std::string listenIP;           // local address of the command socket; empty is every address
    int port = 8000;                // where the module listens for commands
    int replyPort = 8002;           // where it sends its replies, at the requester's address
    protocol::ReplyFields identity; // an empty MAC is read from the namespace's eth0 when the module opens
    int burst = 0;                  // > 1: answer each discovery with this many replies of distinct IDs
    int webPort = 80;               // TCP port of the module's own web pages
    FetchConfig fetch;              // what an update command naming this module fetches

    std::string name() const { return "m" + std::to_string(index); }
};

// One simulated Ethernet module: its settings and its command socket, with a
// handler per kind of datagram. Everything runs on the thread that calls
// open() and serve(), which is also the thread that entered the module's
// namespace, so its sockets live there.
class Module
{
  public:
    Module(ModuleConfig config, DatagramLog& log);
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Enters the module's namespace (this thread only), binds the command
    // socket and logs what the module is. Throws with a message naming the
    // module when it cannot enter or bind.
    void open();
    // Handles datagrams until stopFd becomes readable, then waits for a running
    // firmware fetch, which stopFd ends too.
    void serve(int stopFd);

    const ModuleConfig& config() const { return m_config; }

  private:
    void handle(const transport::Datagram& datagram);
    void onDiscovery(const transport::Datagram& datagram);
    void onIpSetup(const transport::Datagram& datagram);
    void onUpdate(const transport::Datagram& datagram);
    void reply(const transport::Datagram& to, const std::string& bytes);

    ModuleConfig m_config;
    DatagramLog& m_log;
    std::optional<transport::UdpSocket> m_socket;
    std::unique_ptr<WebServer> m_web; // none when its port could not be had
    int m_stopFd = -1;
    FirmwareFetch m_fetch;
};

} // namespace modsim
