#pragma once

#include <optional>
#include <string>

// A private LAN of network namespaces (tools/vlan/vlan) for the lifetime of the
// object: a host namespace at 10.99.0.1 and `modules` module namespaces at
// 10.99.0.11 onwards. Tests that send or listen for broadcasts run inside it so
// nothing reaches the machine's own network.
class VirtualLan
{
  public:
    // Why no LAN can be made here (not root, no `ip`), or nullopt when it can.
    static std::optional<std::string> unavailableReason();

    // How the host namespace reaches beyond the LAN (see tools/vlan/vlan).
    enum class HostRoute {
        DefaultOnLan,   // a default route on its one adapter
        None,           // no default route at all
        DefaultOnUplink // a second adapter, 10.98.0.1, with the default route
    };

    // The host's first adapter: its LAN adapter, or an adapter that is up with no
    // address (ifb0), listed before it.
    enum class FirstAdapter { Lan, AddressLess };

    explicit VirtualLan(int modules = 0, HostRoute route = HostRoute::DefaultOnLan,
                        FirstAdapter first = FirstAdapter::Lan);

    // A second LAN on the host's second adapter, eth1 (10.98.0.1), with modules of
    // its own at 10.98.0.11 onwards (MAC 00:1a:2b:00:01:II); the default route stays on eth0.
    struct SecondLan {
        int modules = 0;
    };
    VirtualLan(int modules, SecondLan second);
    ~VirtualLan();
    VirtualLan(const VirtualLan&) = delete;
    VirtualLan& operator=(const VirtualLan&) = delete;

    // As tools/vlan/vlan and `modsim --lan` take it.
    std::string name() const { return m_name; }
    std::string hostNamespace() const { return m_name + "-host"; }
    std::string moduleNamespace(int module) const { return m_name + "-m" + std::to_string(module); }
    static std::string hostAddress() { return "10.99.0.1"; }
    static std::string moduleAddress(int module) { return "10.99.0." + std::to_string(10 + module); }
    static std::string directedBroadcast() { return "10.99.0.255"; }
    std::string secondLanModuleNamespace(int module) const { return m_name + "-n" + std::to_string(module); }
    static std::string secondLanHostAddress() { return "10.98.0.1"; }
    static std::string secondLanModuleAddress(int module) { return "10.98.0." + std::to_string(10 + module); }

    // Gives a node of this LAN one more address on its adapter, as a host with
    // several addresses has. Throws on failure.
    static void addAddress(const std::string& nameSpace, const std::string& address);

    // Moves the calling thread into a namespace of this LAN: sockets it opens from
    // then on, and threads it starts, live there. Throws on failure.
    static void enter(const std::string& nameSpace);

  private:
    void up(int modules, std::string hostArguments, FirstAdapter first);

    std::string m_name;
};

// Moves the calling thread into a namespace while in scope, and back to the one
// it was in before (scopes nest).
class NamespaceScope
{
  public:
    explicit NamespaceScope(const std::string& nameSpace);
    ~NamespaceScope();
    NamespaceScope(const NamespaceScope&) = delete;
    NamespaceScope& operator=(const NamespaceScope&) = delete;

  private:
    int m_previous;
};
