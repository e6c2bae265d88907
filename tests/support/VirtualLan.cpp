/*
 * Builds and removes a LAN of network namespaces by running the vlan script, and moves threads in
 * and out of them. Both constructors pick a unique name and turn their choices into script
 * arguments for up, which throws on failure; the destructor takes the LAN down by the same name.
 * NamespaceScope wraps enter and remembers where the thread was.
 */
#include "VirtualLan.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <stdexcept>
#include <unistd.h>

#ifndef ZDV_VLAN_SCRIPT
#error "ZDV_VLAN_SCRIPT must name tools/vlan/vlan"
#endif

namespace
{
int run(const std::string& command)
{
    const int status = std::system(command.c_str());
    // A shell that was killed or never started gives -1, so callers testing for non-zero see it as
    // a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string uniqueName()
{
    static std::atomic<int> counter{0};
    // Process 123456 names its first LAN zdv23456x0 and its second zdv23456x1; the counter keeps
    // LANs of one process apart.
    return "zdv" + std::to_string(::getpid() % 100000) + "x" + std::to_string(counter++);
}

} // namespace

std::optional<std::string> VirtualLan::unavailableReason()
{
    if (::geteuid() != 0)
        return "the virtual LAN needs root (network namespaces); run the suite as root, as CI does";
    if (run("command -v ip >/dev/null 2>&1") != 0)
        return "the virtual LAN needs the ip tool (iproute2); run scripts/setup";
    return std::nullopt;
}

VirtualLan::VirtualLan(int modules, HostRoute route, FirstAdapter first) : m_name(uniqueName())
{
    // Each argument brings its own leading space, as up appends it straight after the module
    // count: "up zdv23456x0 2 default".
    std::string hostArguments = route == HostRoute::None              ? " no-default-route"
                                : route == HostRoute::DefaultOnUplink ? " uplink"
                                                                      : " default";
    up(modules, hostArguments, first);
}

VirtualLan::VirtualLan(int modules, SecondLan second) : m_name(uniqueName())
{
    up(modules, " second-lan:" + std::to_string(second.modules), FirstAdapter::Lan);
}

void VirtualLan::up(int modules, std::string hostArguments, FirstAdapter first)
{
    if (first == FirstAdapter::AddressLess)
        hostArguments += " bare-first";
    // The name holds this process's ID: a LAN of that name was left by an earlier
    // process that had the same ID and died before removing it.
    run(std::string(ZDV_VLAN_SCRIPT) + " down " + m_name);
    if (run(std::string(ZDV_VLAN_SCRIPT) + " up " + m_name + " " + std::to_string(modules) + hostArguments) != 0)
        throw std::runtime_error("cannot create the virtual LAN " + m_name);
}

VirtualLan::~VirtualLan()
{
    run(std::string(ZDV_VLAN_SCRIPT) + " down " + m_name);
}

void VirtualLan::addAddress(const std::string& nameSpace, const std::string& address)
{
    // With replace, giving an address the adapter already has succeeds, where add would fail.
    if (run("ip -n " + nameSpace + " addr replace " + address + "/24 dev eth0") != 0)
        throw std::runtime_error("cannot give " + nameSpace + " the address " + address);
}

void VirtualLan::enter(const std::string& nameSpace)
{
    const std::string path = "/var/run/netns/" + nameSpace;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // setns moves only the calling thread, which stays in the namespace after the descriptor is
    // closed. CLONE_NEWNET makes it refuse a descriptor of another kind.
    const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!entered)
        throw std::runtime_error("cannot enter network namespace " + nameSpace);
}

// Uses thread-self because namespaces belong to threads: /proc/self would give the main thread's.
// For the same reason a scope must end on the thread that began it.
NamespaceScope::NamespaceScope(const std::string& nameSpace)
    : m_previous(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
{
    if (m_previous < 0)
        throw std::runtime_error("cannot read the current network namespace");
    try {
        VirtualLan::enter(nameSpace);
    } catch (...) {
        ::close(m_previous);
        // The destructor does not run when the constructor throws, so the descriptor had to be
        // closed here.
        throw;
    }
}

NamespaceScope::~NamespaceScope()
{
    if (::setns(m_previous, CLONE_NEWNET) != 0)
        std::abort(); // carrying on in the wrong namespace could reach the machine's own network
    ::close(m_previous);
}
