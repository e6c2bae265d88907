#pragma once

#include "transport/Stream.h"
#include "update/HashingStream.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tftp
{
struct FileRequest;
class TftpServer;
struct TransferResult;
} // namespace tftp

namespace cli
{

using update::HashingStream;
using update::ServedDigest;
using update::Sha256;

using WallClock = std::chrono::system_clock;

// One file served, or refused, to one requester.
struct Transfer {
    std::string fileName; // one of the firmware names; as shown (cleaned) for a refusal
    std::string peerAddress;
    int peerPort = 0;
    std::int64_t size = 0;
    int blockSize = 0;
    WallClock::time_point start;
    WallClock::time_point end;
    transport::FileState identity; // the file as it was when the transfer started
    enum class Outcome { Running, Complete, Failed, Refused, Cancelled } outcome = Outcome::Running;
    std::string failure;        // why it failed or was refused
    std::int64_t bytesSent = 0; // once ended; while running, see FirmwareServer::running()
    std::string sha256;         // of the bytes sent, once complete
};

const char* outcomeName(Transfer::Outcome outcome);

// The TFTP server of zdv: serves the six firmware names from one folder to any
// requester while it runs, refuses every other name and every write, and hashes
// each file as it is sent. Its handlers run on the server's own threads; what they
// learn is collected here and taken by the program's thread (takeEvents, running).
// The one place zdv uses the TFTP engine.
class FirmwareServer
{
  public:
    FirmwareServer(std::string folder, std::string hostAddress, int port = 69);
    ~FirmwareServer();
    FirmwareServer(const FirmwareServer&) = delete;
    FirmwareServer& operator=(const FirmwareServer&) = delete;

    // Hashes the firmware files there are, so that transfers of them need not,
    // then binds the port; a failure is a CliError that says what helps.
    void start();
    // Closes the server: running transfers end with an error to their module and are
    // reported as cancelled by the next takeEvents.
    void stop();

    // The port bound (the one asked for, or the system's choice for 0); 0 when stopped.
    int boundPort() const;

    // Transfers that started, ended or were refused since the last call, in that
    // order; a transfer that started and ended meanwhile comes twice.
    std::vector<Transfer> takeEvents();
    // The transfers running now, with how many bytes each has sent so far.
    std::vector<Transfer> running() const;

  private:
    struct Serving {
        Transfer transfer;
        std::shared_ptr<ServedDigest> digest;
    };
    struct KnownDigest {
        transport::FileState state; // of the file when it was hashed
        std::string sha256;
    };

    void hashFiles();
    // The engine's handlers, on its threads.
    std::unique_ptr<transport::Stream> serve(const tftp::FileRequest& request);
    void refuse(const tftp::FileRequest& request, const std::string& shownName, const std::string& why);
    void finish(const tftp::TransferResult& result);

    std::string m_folder;
    std::string m_hostAddress;
    int m_port;
    mutable std::mutex m_mutex;
    std::map<std::string, KnownDigest> m_known; // by file name; written before the server starts
    std::map<std::string, Serving> m_serving;   // by requester "address:port"
    std::vector<Transfer> m_events;
    std::unique_ptr<tftp::TftpServer> m_engine; // last: its threads report into the fields above
};

} // namespace cli
