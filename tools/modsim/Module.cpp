/*
 * Plays one module on the network: it binds a UDP socket, answers discovery broadcasts, takes over
 * new address settings and starts firmware runs. open() has to succeed before serve(), which loops
 * on the socket and hands each datagram to handle(), where its kind picks the action. Discovery
 * replies are built from the configured identity, and an address setup changes that identity, so
 * later replies show the new values. Updates run on another thread, so the loop goes on answering
 * meanwhile.
 */
#include "Module.h"

#include "DatagramLog.h"
#include "NetNamespace.h"
#include "protocol/Commands.h"
#include "transport/NetworkErrors.h"

#include <cstdio>
#include <stdexcept>

namespace modsim
{

namespace
{

// Large enough that the log shows the real length of any datagram.
constexpr std::size_t kReceiveBuffer = 65536;

// A module namespace's one adapter, as tools/vlan makes it.
const char* const kLanAdapter = "eth0";

} // namespace

// The fetcher is built from m_config because the parameter has been moved from; m_config must
// therefore be declared before m_fetch.
Module::Module(ModuleConfig config, DatagramLog& log)
    : m_config(std::move(config)), m_log(log), m_fetch(m_config.name(), m_config.fetch, log)
{
}

void Module::open()
{
    try {
        // Comes first because a socket belongs to the namespace its thread is in when it is
        // created, and the adapter whose MAC is read below is the namespace's own.
        if (!m_config.nameSpace.empty())
            enterNetworkNamespace(m_config.nameSpace);
        if (m_config.identity.mac.empty())
            m_config.identity.mac = adapterMac(kLanAdapter);
        // Bound as a local and moved only afterwards, so m_socket stays empty when binding fails.
        transport::UdpSocket socket;
        socket.bind(m_config.listenIP, m_config.port);
        m_socket.emplace(std::move(socket));
    } catch (const std::exception& e) {
        throw std::runtime_error(m_config.name() + ": " + e.what());
    }
    const ModuleConfig& c = m_config;
    const protocol::ReplyFields& id = c.identity;
    m_log.note(c.name(), (c.nameSpace.empty() ? std::string() : "in " + c.nameSpace + ", ") + "port " +
                             std::to_string(m_socket->localPort()) + ": " + printable(id.id) + " " + printable(id.ip) +
                             " " + printable(id.mask) + " " + printable(id.gateway) + " " + printable(id.mac) +
                             (c.burst > 1 ? ", bursts of " + std::to_string(c.burst) : ""));
    try {
        m_web = std::make_unique<WebServer>(c.listenIP, c.webPort, id.id, m_log, c.name());
        m_log.note(c.name(), "web pages on port " + std::to_string(m_web->port()));
    } catch (const std::exception& e) {
        m_log.note(c.name(), e.what()); // the module still answers, without its pages
    }
}

void Module::serve(int stopFd)
{
    // Kept for onUpdate(), which passes it on so that a stop also ends a firmware run.
    m_stopFd = stopFd;
    transport::Datagram datagram;
    for (;;) {
        if (!transport::waitReadable(m_socket->fd(), -1, stopFd))
            continue;
        // Checked before the socket is read, so a stop wins over datagrams still queued. The fetch
        // thread watches the same descriptor, which lets the join below finish early.
        if (transport::waitReadable(stopFd, 0)) {
            m_fetch.join();
            m_web.reset();
            return;
        }
        if (transport::receiveDatagramInto(m_socket->fd(), kReceiveBuffer, false, datagram))
            handle(datagram);
    }
}

void Module::handle(const transport::Datagram& datagram)
{
    m_log.received(m_config.name(), datagram);
    // A failed answer is the module's own trouble: log it and keep serving.
    try {
        using protocol::CommandKind;
        // Other kinds get no answer; the log line above is their only trace.
        switch (protocol::classifyCommand(datagram.bytes)) {
        case CommandKind::Discovery:
            onDiscovery(datagram);
            break;
        case CommandKind::IpSetup:
            onIpSetup(datagram);
            break;
        case CommandKind::Update:
            onUpdate(datagram);
            break;
        case CommandKind::Other:
            break;
        }
    } catch (const std::exception& e) {
        m_log.note(m_config.name(), std::string("failed: ") + e.what());
    }
}

void Module::onDiscovery(const transport::Datagram& datagram)
{
    // A burst of 0 or 1 means one ordinary reply with the module's real identity.
    if (m_config.burst <= 1) {
        reply(datagram, protocol::buildDiscoveryReply(m_config.identity));
        m_log.note(m_config.name(), "replied " + printable(m_config.identity.id) + " to " + datagram.peerIP + ":" +
                                        std::to_string(m_config.replyPort));
        return;
    }
    // IDs B00001, B00002, ... and MAC addresses numbered alike, across modules, so
    // that every reply is distinct and gets a row of its own.
    protocol::ReplyFields fields = m_config.identity;
    int failed = 0;
    for (int k = 0; k < m_config.burst; ++k) {
        // Gives each module its own block of numbers, with index counting from 1. For index 2 and
        // a burst of 100, the first reply is 1 * 100 + 0 + 1 = 101: ID B00101 and MAC
        // 02-00-00-00-00-65.
        const int number = (m_config.index - 1) * m_config.burst + k + 1;
        char id[24];
        std::snprintf(id, sizeof id, "B%05d", number);
        fields.id = id;
        char mac[24];
        std::snprintf(mac, sizeof mac, "02-00-00-%02X-%02X-%02X", (number >> 16) & 0xFF, (number >> 8) & 0xFF,
                      number & 0xFF);
        fields.mac = mac;
        // Caught per reply, so one failed send is counted and the rest of the burst still goes
        // out.
        try {
            reply(datagram, protocol::buildDiscoveryReply(fields));
        } catch (const transport::NetworkError&) {
            ++failed;
        }
    }
    m_log.note(m_config.name(), "burst of " + std::to_string(m_config.burst - failed) + " replies sent to " +
                                    datagram.peerIP + ":" + std::to_string(m_config.replyPort) +
                                    (failed ? ", " + std::to_string(failed) + " failed" : ""));
}

void Module::onIpSetup(const transport::Datagram& datagram)
{
    const auto texts = protocol::parseIpSetupCommand(datagram.bytes);
    protocol::ReplyFields& self = m_config.identity;
    // The MAC field names the module; every module on the segment gets the broadcast.
    if (!texts || texts->mac != self.mac.substr(0, 20)) {
        m_log.note(m_config.name(), "ip setup for another module (" + printable(texts ? texts->mac : "") + ")");
        return;
    }
    // The MAC stays as it is, since it is what later commands are matched by. The UDP socket is
    // not bound again, so the new address shows in replies but does not move the module.
    self.id = texts->id;
    self.ip = texts->ip;
    self.mask = texts->mask;
    self.gateway = texts->gateway;
    // Null when the web server could not start in open().
    if (m_web)
        m_web->setModuleId(self.id);
    m_log.note(m_config.name(), "ip setup applied: id \"" + printable(self.id) + "\" ip " + printable(self.ip) +
                                    " mask " + printable(self.mask) + " gateway " + printable(self.gateway));
}

void Module::onUpdate(const transport::Datagram& datagram)
{
    // Classified as an update command, so it reads as one.
    const protocol::UpdateCommandTexts texts = *protocol::parseUpdateCommand(datagram.bytes);
    // Only the first kUpdateMacSize characters of the own MAC are compared; substr() from 0 also
    // copes with a shorter one.
    const bool ours = texts.mac == m_config.identity.mac.substr(0, protocol::kUpdateMacSize);
    m_log.note(m_config.name(), std::string("update command ") + (ours ? "for this module" : "for another module") +
                                    ", host " + printable(texts.hostIP));
    if (ours)
        m_fetch.start(texts.hostIP, m_stopFd);
}

// Answers go to the sender's address but to the configured reply port, whatever port the command
// came from.
void Module::reply(const transport::Datagram& to, const std::string& bytes)
{
    m_socket->sendTo(to.peerIP, m_config.replyPort, bytes.data(), bytes.size());
}

} // namespace modsim
