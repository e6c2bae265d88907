#include "NetNamespace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <stdexcept>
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
    const int error = errno;
    ::close(fd);
    if (result != 0)
        throw std::runtime_error("cannot enter network namespace " + name + " (" + std::strerror(error) + ")");
}

} // namespace modsim
