/*
 * Turns a failed bind of a UDP port into a message the user can act on. The exception's type and
 * error code decide between missing permission, a port in use and anything else. For a port in
 * use, the holder is looked up in two steps: the kernel's socket table gives the inodes bound to
 * the port, and the descriptors of the running processes show who has one of them open.
 */
#include "cli/PortHolder.h"

#include "transport/NetworkErrors.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace cli
{

namespace
{
// The socket inodes bound to the port, from the kernel's table of UDP sockets.
std::set<std::string> socketInodes(int port)
{
    std::set<std::string> inodes;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line); // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The fields are split at spaces and the inode is the tenth. The local address ends in the
        // port in hexadecimal: "00000000:0045" is port 69.
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const std::size_t colon = local.find(':');
        if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port && inode != "0")
            inodes.insert(inode);
    }
    return inodes;
}

// This program's own file, which the capability is given to.
std::string programPath()
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, the shell expression stands in for the path and is resolved
    // when the user runs the suggested command.
    return error ? std::string("$(command -v zdv)") : path.string();
}

std::string processName(const std::string& pid)
{
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}
} // namespace

std::string udpPortHolder(int port)
{
    const std::set<std::string> inodes = socketInodes(port);
    if (inodes.empty())
        return {};
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return {};
    std::string holder;
    while (const dirent* process = ::readdir(processes)) {
        const std::string pid = process->d_name;
        // Only the all-digit entries of /proc are processes. Once a holder is known, the remaining
        // entries are passed over.
        if (pid.find_first_not_of("0123456789") != std::string::npos || !holder.empty())
            continue;
        const std::string fdFolder = "/proc/" + pid + "/fd";
        DIR* fds = ::opendir(fdFolder.c_str());
        // The descriptors of another user's process are usually unreadable; such a process is
        // skipped and the search goes on.
        if (!fds)
            continue;
        while (const dirent* fd = ::readdir(fds)) {
            char target[64] = {};
            const std::string link = fdFolder + "/" + fd->d_name;
            // readlink adds no terminating zero, so the last byte of the zeroed buffer is kept
            // free for it.
            if (::readlink(link.c_str(), target, sizeof target - 1) <= 0)
                continue;
            const std::string socket = target;
            // A socket's link reads "socket:[12345]": 8 characters before the inode and one after,
            // so 14 - 9 leaves the 5 digits.
            if (socket.rfind("socket:[", 0) == 0 && inodes.count(socket.substr(8, socket.size() - 9))) {
                holder = processName(pid) + " (pid " + pid + ")";
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(processes);
    return holder;
}

std::string bindFailureMessage(int port, const std::string& address, const std::exception& failure)
{
    const std::string where = "UDP port " + std::to_string(port) + " of " + address;
    const auto* socketError = dynamic_cast<const transport::SocketError*>(&failure);
    if (socketError && (socketError->errorCode() == EACCES || socketError->errorCode() == EPERM))
        return "no permission to open " + where + ": run as root, or allow it once with " +
               "`sudo setcap cap_net_bind_service=+ep " + programPath() + "`";
    // An address in use may come as its own exception type or as a socket error with that code;
    // both get the same message.
    if (dynamic_cast<const transport::AddressInUseError*>(&failure) ||
        (socketError && socketError->errorCode() == EADDRINUSE)) {
        const std::string holder = udpPortHolder(port);
        return where + " is in use" + (holder.empty() ? std::string(" by another program") : " by " + holder);
    }
    return "cannot open " + where + ": " + failure.what();
}

} // namespace cli
