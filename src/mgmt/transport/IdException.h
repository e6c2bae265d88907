#pragma once

#include <stdexcept>
#include <string>

// Failures of the socket component family. Handlers do not catch them: the
// application shows their message in the standard error box.
class EIdException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EIdCouldNotBindSocket : public EIdException {
public:
    EIdCouldNotBindSocket() : EIdException("Could not bind socket. Address and port are already in use.") {}
};

class EIdCannotAllocateSocket : public EIdException {
public:
    EIdCannotAllocateSocket() : EIdException("Cannot allocate socket.") {}
};

class EIdPackageSizeTooBig : public EIdException {
public:
    EIdPackageSizeTooBig() : EIdException("Package Size Too Big.") {}
};

class EIdNotAllBytesSent : public EIdException {
public:
    EIdNotAllBytesSent() : EIdException("Not all bytes sent.") {}
};

// An error of the operating system's socket stack: "Socket Error # <errno>\r\n<text>".
class EIdSocketError : public EIdException {
public:
    explicit EIdSocketError(int errorCode);
    int LastError() const { return m_errorCode; }

private:
    int m_errorCode;
};

// Raises the failure that matches errno after a failed socket call.
[[noreturn]] void raiseSocketError(int errorCode);
