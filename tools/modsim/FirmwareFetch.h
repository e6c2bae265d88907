#pragma once

#include "ModuleTftpClient.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace modsim
{

class DatagramLog;

// Modsim: the simulator's own client, which can misbehave as modules do (ClientQuirks).
enum class TftpClient { Atftp, Curl, Modsim };

// How a module fetches its firmware after an update command that names it.
struct FetchConfig {
    std::string firmwareDir; // expected copies of the files; empty: nothing is fetched
    // atftp by default: it asks for the block size alone, which the host's server
    // grants; curl asks for "tsize" first and so stays at 512-byte blocks there.
    TftpClient client = TftpClient::Atftp;
    int blockSize = 0;  // "blksize" option; 0 asks for none (512-byte blocks)
    int flashMs = 1000; // pause after each stage file, as if flashing it
    int tftpPort = 69;
    int limitSeconds = 60; // per file; a client still running then is killed
    ClientQuirks quirks;   // with the Modsim client only
};

// The stage files present in firmwareDir, in the order a module flashes them,
// then "device_OK", which tells the host the update is done.
std::vector<std::string> filesToFetch(const std::string& firmwareDir);

// The client's command line that fetches name from host into target.
std::vector<std::string> clientCommand(const FetchConfig& config, const std::string& host, const std::string& name,
                                       const std::string& target);

// One module's update runs: on an update command, fetches every file of
// filesToFetch() over TFTP on a thread of its own, compares each with its
// expected copy and logs each file's outcome and a summary. A file that does
// not arrive intact ends the run, as a module would not flash past it. The
// thread is started by the module's thread, so it and the client it runs
// share the module's network namespace.
class FirmwareFetch
{
  public:
    FirmwareFetch(std::string module, FetchConfig config, DatagramLog& log);
    ~FirmwareFetch();
    FirmwareFetch(const FirmwareFetch&) = delete;
    FirmwareFetch& operator=(const FirmwareFetch&) = delete;

    // Starts a run from the host of an update command (its address text as
    // sent). Logs and does nothing when a run is still going on, when no
    // firmware folder is configured or when host is no IPv4 address. A run
    // ends early once stopFd becomes readable.
    void start(const std::string& host, int stopFd);
    // Waits for the running fetch to end.
    void join();

  private:
    void run(const std::string& host, int stopFd);
    // Empty when the file arrived intact (its size in size), otherwise what went wrong.
    std::string fetchOne(const std::string& host, const std::string& name, const std::string& workDir, int stopFd,
                         std::size_t& size);
    // Empty when the client got the file (its bytes in received), otherwise what went wrong.
    std::string runClientProgram(const std::string& host, const std::string& name, const std::string& workDir,
                                 int stopFd, std::string& received);
    std::string runOwnClient(const std::string& name, int stopFd, std::string& received);
    // How the run's first log line names the client.
    std::string clientDescription() const;

    std::string m_module;
    FetchConfig m_config;
    DatagramLog& m_log;
    std::unique_ptr<ModuleTftpClient> m_ownClient; // the run's, on its thread: a kept port outlives a file
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

} // namespace modsim
