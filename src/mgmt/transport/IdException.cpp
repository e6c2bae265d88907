/*
 * Turns an errno value into a socket exception whose message joins the number and the system's
 * text for it.
 */
#include "IdException.h"

#include <cstring>

namespace {
std::string socketErrorMessage(int errorCode)
{
    return "Socket Error # " + std::to_string(errorCode) + "\r\n" + std::strerror(errorCode);
}
} // namespace

EIdSocketError::EIdSocketError(int errorCode)
    : EIdException(socketErrorMessage(errorCode)), m_errorCode(errorCode)
{
}

void raiseSocketError(int errorCode)
{
    throw EIdSocketError(errorCode);
}
