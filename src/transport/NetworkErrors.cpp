/*
 * Builds the message of a socket failure from its error code while the exception is constructed,
 * and keeps the number beside the text.
 */
#include "transport/NetworkErrors.h"

#include <cstring>

namespace transport
{

namespace
{
std::string socketErrorMessage(int errorCode)
{
    return "Socket Error # " + std::to_string(errorCode) + "\r\n" + std::strerror(errorCode);
}
} // namespace

SocketError::SocketError(int errorCode) : NetworkError(socketErrorMessage(errorCode)), m_errorCode(errorCode) {}

void raiseSocketError(int errorCode)
{
    throw SocketError(errorCode);
}

} // namespace transport
