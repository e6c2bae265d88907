#pragma once

#include <string>

namespace cli
{

// Who holds a local UDP port, read from /proc: "in.tftpd (pid 812)", or empty
// when it cannot be known (another user's process, no /proc).
std::string udpPortHolder(int port);

// One line on why a UDP port could not be bound, with what helps: the program
// holding it, or the setcap command for this program's file.
std::string bindFailureMessage(int port, const std::string& address, const std::exception& failure);

} // namespace cli
