/*
 * Moves a thread into a network namespace and reads an adapter's hardware address, closing each
 * descriptor before reporting a failure. The address lookup sees only the namespace the thread is
 * in, so that has to be entered first.
 */
#include "NetNamespace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace modsim
{

void enterNetworkNamespace(const std::string& name)
{
    const std::string path = "/var/run/netns/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("no network namespace " + name + " (" + std::strerror(errno) + ")");
    const int result = ::setns(fd, CLONE_NEWNET);
    // Saved because close may overwrite errno before the message is built.
    const int error = errno;
    ::close(fd);
    if (result != 0)
        throw std::runtime_error("cannot enter network namespace " + name + " (" + std::strerror(error) + ")");
}

std::string adapterMac(const std::string& adapter)
{
    ifreq request{};
    // The name must leave room for its NUL, which the copy below includes.
    if (adapter.size() >= sizeof request.ifr_name)
        throw std::runtime_error("no adapter " + adapter);
    std::memcpy(request.ifr_name, adapter.c_str(), adapter.size() + 1);
    // The socket only gives ioctl something to work on; nothing is sent through it.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int result = fd < 0 ? -1 : ::ioctl(fd, SIOCGIFHWADDR, &request);
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (result != 0)
        throw std::runtime_error("no hardware address of " + adapter + " (" + std::strerror(error) + ")");
    const auto* bytes = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
    // Six pairs of digits, five dashes and the NUL make 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return text;
}

} // namespace modsim
