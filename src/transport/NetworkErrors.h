#pragma once

#include <stdexcept>
#include <string>

namespace transport
{

// Failures of the datagram server and client. Handlers do not catch them: the
// application shows their message in the standard error box.
class NetworkError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

class AddressInUseError : public NetworkError
{
  public:
    AddressInUseError() : NetworkError(kMessage) {}
    // The same, naming where: a port may be taken on one address and free on another.
    AddressInUseError(const std::string& address, int port)
        : NetworkError(std::string(kMessage) + " (UDP port " + std::to_string(port) + " on " +
                       (address.empty() ? std::string("every address") : address) + ")")
    {
    }

  private:
    static constexpr const char* kMessage = "Could not bind socket. Address and port are already in use.";
};

class SocketAllocationError : public NetworkError
{
  public:
    SocketAllocationError() : NetworkError("Cannot allocate socket.") {}
};

class DatagramTooBigError : public NetworkError
{
  public:
    DatagramTooBigError() : NetworkError("Package Size Too Big.") {}
};

class PartialSendError : public NetworkError
{
  public:
    PartialSendError() : NetworkError("Not all bytes sent.") {}
};

// An error of the operating system's socket stack: "Socket Error # <errno>\r\n<text>".
class SocketError : public NetworkError
{
  public:
    explicit SocketError(int errorCode);
    int errorCode() const { return m_errorCode; }

  private:
    int m_errorCode;
};

// Raises the failure that matches errno after a failed socket call.
[[noreturn]] void raiseSocketError(int errorCode);

} // namespace transport
