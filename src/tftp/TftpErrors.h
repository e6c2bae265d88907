#pragma once

#include "transport/NetworkErrors.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace tftp
{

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
class TftpError : public transport::NetworkError
{
  public:
    TftpErrorCode code() const { return m_code; }

  protected:
    TftpError(TftpErrorCode code, const std::string& message) : transport::NetworkError(message), m_code(code) {}

  private:
    TftpErrorCode m_code;
};

template <TftpErrorCode Code> class TftpErrorOf : public TftpError
{
  public:
    explicit TftpErrorOf(const std::string& message) : TftpError(Code, message) {}
};

using TftpFileNotFound = TftpErrorOf<TftpErrorCode::FileNotFound>;
using TftpAccessViolation = TftpErrorOf<TftpErrorCode::AccessViolation>;
using TftpAllocationExceeded = TftpErrorOf<TftpErrorCode::AllocationExceeded>;
using TftpIllegalOperation = TftpErrorOf<TftpErrorCode::IllegalOperation>;
using TftpUnknownTransferId = TftpErrorOf<TftpErrorCode::UnknownTransferID>;
using TftpFileAlreadyExists = TftpErrorOf<TftpErrorCode::FileAlreadyExists>;
using TftpNoSuchUser = TftpErrorOf<TftpErrorCode::NoSuchUser>;
using TftpOptionNegotiationFailed = TftpErrorOf<TftpErrorCode::OptionNegotiationFailed>;

// Failures of the platform that the engine raises itself; none is a TFTP kind, so
// their ERROR packets carry code 0.
class StreamReadError : public std::runtime_error
{
  public:
    StreamReadError() : std::runtime_error("Stream read error") {}
    explicit StreamReadError(const std::string& message) : std::runtime_error(message) {}
};
class ConversionError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};
// The peer gave up (it sent an ERROR packet).
class TransferAborted : public std::runtime_error
{
  public:
    TransferAborted() : std::runtime_error("Operation aborted") {}
};
// The file of a read transfer was written to, grown or cut after the transfer
// started: its last block is never sent, so the peer never sees it complete.
class FileChangedError : public std::runtime_error
{
  public:
    FileChangedError() : std::runtime_error("File changed while it was being sent") {}
};
// Every send to the peer failed over the transfer's resends: it cannot be reached.
class SendFailedError : public std::runtime_error
{
  public:
    explicit SendFailedError(const std::string& reason) : std::runtime_error("Cannot send to the peer: " + reason) {}
};
// The refusal of a request that came while the server already runs as many
// transfers as it takes on (in all, or for the requester's address).
constexpr const char* kServerBusyMessage = "Server busy: too many transfers at once, try again later";
// The server is being destroyed while the transfer runs.
class TransferCancelled : public std::runtime_error
{
  public:
    TransferCancelled() : std::runtime_error("Server shutting down") {}
};

// The error code for any failure: a TFTP kind's own code, 0 for everything else.
TftpErrorCode errorCodeFor(const std::exception& failure);

} // namespace tftp
