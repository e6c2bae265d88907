#pragma once

#include "IdException.h"

#include <exception>
#include <stdexcept>
#include <string>

// The error codes of a TFTP ERROR packet.
enum class TftpErrorCode : int {
    NotDefined = 0,
    FileNotFound = 1,
    AccessViolation = 2,
    AllocationExceeded = 3,
    IllegalOperation = 4,
    UnknownTransferID = 5,
    FileAlreadyExists = 6,
    NoSuchUser = 7,
    OptionNegotiationFailed = 8,
};

// The TFTP failure kinds. Each kind fixes the error code that its ERROR packet
// carries; a handler may throw any of them to refuse a request with that code.
class EIdTFTPException : public EIdException {
public:
    TftpErrorCode ErrorCode() const { return m_code; }

protected:
    EIdTFTPException(TftpErrorCode code, const std::string& message) : EIdException(message), m_code(code) {}

private:
    TftpErrorCode m_code;
};

template <TftpErrorCode Code>
class EIdTFTPKind : public EIdTFTPException {
public:
    explicit EIdTFTPKind(const std::string& message) : EIdTFTPException(Code, message) {}
};

using EIdTFTPFileNotFound = EIdTFTPKind<TftpErrorCode::FileNotFound>;
using EIdTFTPAccessViolation = EIdTFTPKind<TftpErrorCode::AccessViolation>;
using EIdTFTPAllocationExceeded = EIdTFTPKind<TftpErrorCode::AllocationExceeded>;
using EIdTFTPIllegalOperation = EIdTFTPKind<TftpErrorCode::IllegalOperation>;
using EIdTFTPUnknownTransferID = EIdTFTPKind<TftpErrorCode::UnknownTransferID>;
using EIdTFTPFileAlreadyExists = EIdTFTPKind<TftpErrorCode::FileAlreadyExists>;
using EIdTFTPNoSuchUser = EIdTFTPKind<TftpErrorCode::NoSuchUser>;
using EIdTFTPOptionNegotiationFailed = EIdTFTPKind<TftpErrorCode::OptionNegotiationFailed>;

// Failures of the platform that the engine raises itself; none is a TFTP kind, so
// their ERROR packets carry code 0.
class EReadError : public std::runtime_error {
public:
    EReadError() : std::runtime_error("Stream read error") {}
    explicit EReadError(const std::string& message) : std::runtime_error(message) {}
};
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The peer gave up (it sent an ERROR packet).
class EAbort : public std::runtime_error {
public:
    EAbort() : std::runtime_error("Operation aborted") {}
};
// A request that came while the server already runs as many transfers as it takes on.
class EServerBusy : public std::runtime_error {
public:
    EServerBusy() : std::runtime_error("Server busy: too many transfers at once, try again later") {}
};
// The server is being destroyed while the transfer runs.
class ETransferCancelled : public std::runtime_error {
public:
    ETransferCancelled() : std::runtime_error("Server shutting down") {}
};

// The error code for any failure: a TFTP kind's own code, 0 for everything else.
TftpErrorCode ErrorCodeFor(const std::exception& failure);
