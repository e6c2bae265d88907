/*
 * Runs a module's firmware download on a background thread and checks the received files byte for
 * byte against local copies. Starting a run checks the folder, the host address and that no other
 * run is active; the thread then walks the file list, fetching through a client program or the
 * built-in client, comparing, logging and pausing as if flashing. Failures travel upwards as text,
 * where an empty string means success, and the first one ends the run. The thread handle has no
 * lock, so start() and join() must not be called from two threads at once.
 */
#include "FirmwareFetch.h"

#include "DatagramLog.h"
#include "protocol/FirmwareFiles.h"
#include "transport/ChildProcess.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace modsim
{

namespace
{

// No value means the file could not be opened; an empty file gives an empty string, so callers can
// tell the two apart.
std::optional<std::string> readWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The client's messages on one line, enough of them to say why it failed.
std::string clientMessages(const fs::path& outputPath)
{
    std::istringstream lines(readWhole(outputPath).value_or(""));
    std::string joined, line;
    while (std::getline(lines, line))
        if (!line.empty())
            joined += (joined.empty() ? "" : " | ") + line;
    // The cut comes before the escaping, so the result can be longer than 300 characters: an
    // escaped byte may take four.
    constexpr std::size_t kMax = 300;
    return printable(joined.size() > kMax ? joined.substr(0, kMax) + "..." : joined);
}

// Why a client program failed, or nothing when it succeeded. No exit: it was
// killed at the limit, or at the simulator's stop.
std::string describeFailure(const std::string& client, const std::optional<transport::ChildExit>& exit, bool stopped,
                            int limitSeconds, const fs::path& outputPath)
{
    // Must come before the plain !exit case, which would otherwise report a stop as a timeout.
    if (!exit && stopped)
        return "simulator stopping: " + client + " killed";
    if (!exit)
        return client + " still running after " + std::to_string(limitSeconds) + " s: killed";
    if (exit->signal)
        return client + " killed by signal " + std::to_string(exit->signal);
    if (exit->status != 0)
        return client + " failed (exit " + std::to_string(exit->status) + "): " + clientMessages(outputPath);
    return {};
}

bool isIPv4(const std::string& text)
{
    // inet_pton() takes four decimal parts only, so a host name or a short form such as "10.1" is
    // refused.
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// True when the pause ran its full length, false when stopFd cut it short.
bool pause(int ms, int stopFd)
{
    // With no stopFd the count is 0, so poll() ignores p and merely sleeps. A return of 0 means
    // the time ran out; a readable descriptor or an error counts as cut short. With ms 0 this is
    // an immediate check of stopFd.
    pollfd p{stopFd, POLLIN, 0};
    return ::poll(&p, stopFd >= 0 ? 1 : 0, ms) == 0;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

} // namespace

std::vector<std::string> filesToFetch(const std::string& firmwareDir)
{
    std::vector<std::string> names;
    for (const std::string_view stage : protocol::kStageFiles) {
        std::error_code error;
        // The error_code overload turns a missing folder or file into false instead of an
        // exception, so absent stages are simply skipped.
        if (fs::is_regular_file(fs::path(firmwareDir) / stage, error))
            names.emplace_back(stage);
    }
    // Added without looking in the folder, so the list is never empty.
    names.emplace_back(protocol::kEndMarker);
    return names;
}

std::vector<std::string> clientCommand(const FetchConfig& config, const std::string& host, const std::string& name,
                                       const std::string& target)
{
    const std::string port = std::to_string(config.tftpPort);
    std::vector<std::string> command;
    if (config.client == TftpClient::Curl) {
        command = {"curl", "-s", "-S", "-o", target, "tftp://" + host + ":" + port + "/" + name};
        // Goes in right after the program name, giving for 1428: curl --tftp-blksize 1428 -s -S
        // and so on.
        if (config.blockSize)
            command.insert(command.begin() + 1, {"--tftp-blksize", std::to_string(config.blockSize)});
    } else {
        command = {"atftp", "-g", "-r", name, "-l", target, host, port};
        // atftp wants the option's name and value as one argument, so "blksize 1428" keeps its
        // space inside a single element.
        if (config.blockSize)
            command.insert(command.begin() + 1, {"--option", "blksize " + std::to_string(config.blockSize)});
    }
    return command;
}

FirmwareFetch::FirmwareFetch(std::string module, FetchConfig config, DatagramLog& log)
    : m_module(std::move(module)), m_config(std::move(config)), m_log(log)
{
}

// Destroying a joinable std::thread would terminate the program. Nothing here tells the run to
// stop, so this waits until it finishes, fails or sees stopFd readable.
FirmwareFetch::~FirmwareFetch()
{
    join();
}

void FirmwareFetch::start(const std::string& host, int stopFd)
{
    if (m_config.firmwareDir.empty()) {
        m_log.note(m_module, "no --firmware folder: nothing fetched");
        return;
    }
    if (!isIPv4(host)) {
        m_log.note(m_module, "the command's host address is no IPv4 address: nothing fetched");
        return;
    }
    if (m_running.load()) {
        m_log.note(m_module, "an update run is still going on: command ignored");
        return;
    }
    // Assigning to a std::thread that is still joinable terminates the program, so the old one is
    // joined even though its run is over.
    join(); // the previous run's thread has finished its work
    // Set before the thread exists, so a second command that arrives before the thread first runs
    // is already turned away.
    m_running = true;
    // host is captured by value because the caller's string may be gone while the run still needs
    // it.
    m_thread = std::thread([this, host, stopFd] {
        run(host, stopFd);
        m_running = false;
    });
}

void FirmwareFetch::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void FirmwareFetch::run(const std::string& host, int stopFd)
{
    const std::vector<std::string> names = filesToFetch(m_config.firmwareDir);
    m_log.note(m_module, "update run from " + host + ": " + joined(names) + " with " + clientDescription());

    // mkdtemp() replaces the X characters in place, so after the call pattern holds the real
    // folder name.
    std::string pattern = (fs::temp_directory_path() / ("modsim-" + m_module + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        m_log.note(m_module, "update run: no folder for the received files in " + fs::temp_directory_path().string());
        return;
    }
    const std::string workDir = pattern;

    // Made anew for each run and shared by its files; runOwnClient() relies on it being set.
    if (m_config.client == TftpClient::Modsim)
        m_ownClient = std::make_unique<ModuleTftpClient>(host, m_config.tftpPort, m_config.blockSize, m_config.quirks);
    // Counts files before their flashing pause, so a stop during the pause still includes that
    // file. If the second of three files differs, the summary reads "1/3 files received intact,
    // stopped at" and its name.
    std::size_t intact = 0;
    std::string ending;
    for (const std::string& name : names) {
        std::size_t size = 0;
        const std::string failure = fetchOne(host, name, workDir, stopFd, size);
        if (!failure.empty()) {
            m_log.note(m_module, name + ": " + failure);
            ending = ", stopped at " + name;
            break;
        }
        ++intact;
        // The end marker is no firmware, so it gets no flashing pause.
        const bool stage = name != protocol::kEndMarker;
        m_log.note(m_module, name + ": " + std::to_string(size) + " bytes received intact" +
                                 (stage ? ", flashing for " + std::to_string(m_config.flashMs) + " ms" : ""));
        if (stage && !pause(m_config.flashMs, stopFd)) {
            ending = ", simulator stopping";
            break;
        }
    }
    m_ownClient.reset();
    std::error_code ignored;
    // The error_code overload keeps a failed clean-up from throwing out of the thread, which would
    // end the program.
    fs::remove_all(workDir, ignored);
    m_log.note(m_module, "update run: " + std::to_string(intact) + "/" + std::to_string(names.size()) +
                             " files received intact" + ending);
}

std::string FirmwareFetch::clientDescription() const
{
    const ClientQuirks& quirks = m_config.quirks;
    std::string text = m_config.client == TftpClient::Curl    ? "curl"
                       : m_config.client == TftpClient::Atftp ? "atftp"
                                                              : "modsim's own client";
    if (m_config.blockSize)
        text += ", block size " + std::to_string(m_config.blockSize);
    // The quirks act on the built-in client alone, so they are not mentioned for the other two
    // even when configured.
    if (m_config.client == TftpClient::Modsim && quirks.noFinalAck)
        text += ", no final ACK";
    if (m_config.client == TftpClient::Modsim && quirks.duplicateAcks > 0)
        text += ", one ACK in " + std::to_string(quirks.duplicateAcks) + " sent twice";
    if (m_config.client == TftpClient::Modsim && quirks.duplicateRequests)
        text += ", every request sent twice";
    if (m_config.client == TftpClient::Modsim && quirks.samePort)
        text += ", one port for every file";
    return text;
}

std::string FirmwareFetch::fetchOne(const std::string& host, const std::string& name, const std::string& workDir,
                                    int stopFd, std::size_t& size)
{
    std::string received;
    const std::string failure = m_config.client == TftpClient::Modsim
                                    ? runOwnClient(name, stopFd, received)
                                    : runClientProgram(host, name, workDir, stopFd, received);
    if (!failure.empty())
        return failure;
    // The end marker is compared like the stage files, so firmwareDir needs a copy of it as well.
    const std::optional<std::string> expected = readWhole(fs::path(m_config.firmwareDir) / name);
    if (!expected)
        return "received " + std::to_string(received.size()) + " bytes, but there is no expected copy in " +
               m_config.firmwareDir;
    if (received != *expected)
        return "received " + std::to_string(received.size()) + " bytes that differ from the expected copy (" +
               std::to_string(expected->size()) + " bytes)";
    // Set on success only; after a failure the caller's value is unchanged.
    size = received.size();
    return {};
}

std::string FirmwareFetch::runClientProgram(const std::string& host, const std::string& name,
                                            const std::string& workDir, int stopFd, std::string& received)
{
    const fs::path target = fs::path(workDir) / name;
    // Lies beside the target under a longer name, so the two do not collide, and goes away with
    // workDir at the end of the run.
    const fs::path output = fs::path(workDir) / (name + ".client-log");
    const std::vector<std::string> command = clientCommand(m_config, host, name, target.string());
    try {
        transport::ChildProcess client(command, output.string());
        const std::optional<transport::ChildExit> exit =
            client.wait(std::chrono::seconds(m_config.limitSeconds), stopFd);
        // A missing exit alone does not say whether the limit or the stop came first, so stopFd is
        // polled once more without waiting. If both have happened by now, the stop is reported.
        const bool stopped = !exit && !pause(0, stopFd);
        const std::string failure = describeFailure(command[0], exit, stopped, m_config.limitSeconds, output);
        if (!failure.empty())
            return failure;
    } catch (const std::system_error& e) {
        return e.what();
    }
    // Exit status 0 does not prove that a file was written, so a missing target is a failure of
    // its own.
    std::optional<std::string> bytes = readWhole(target);
    if (!bytes)
        return command[0] + " succeeded but wrote no file";
    received = std::move(*bytes);
    return {};
}

std::string FirmwareFetch::runOwnClient(const std::string& name, int stopFd, std::string& received)
{
    try {
        // The limit is configured in seconds but passed in milliseconds: 60 becomes 60000.
        // Failures arrive as exceptions and are turned into text, as with the client programs.
        received = m_ownClient->fetch(name, m_config.limitSeconds * 1000, stopFd);
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace modsim
