#pragma once

#include "tftp/TftpServer.h"
#include "transport/UdpSocket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tftptest
{

// A directory of its own under /tmp, removed with everything in it.
class TempDir
{
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

  private:
    std::filesystem::path m_path;
};

// Deterministic, not very compressible content.
std::string patternBytes(std::size_t size, std::uint32_t seed = 1);
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

struct Completion {
    bool success = false;
    tftp::TftpPeer peer;
    bool write = false;
    std::thread::id thread;
    tftp::TransferResult result;
};

// A stream in memory that counts its destruction in `destroyed` (if given), and
// fails like a bad disk past a limit: reads from there on, and writes that would
// go beyond it.
class WatchedStream : public transport::Stream
{
  public:
    explicit WatchedStream(std::atomic<int>* destroyed, std::string bytes = {}, std::int64_t failAt = -1)
        : m_destroyed(destroyed), m_inner(std::move(bytes)), m_failAt(failAt)
    {
    }
    ~WatchedStream() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    std::size_t read(void* b, std::size_t n) override
    {
        if (m_failAt >= 0 && position() >= m_failAt)
            throw transport::StreamError("Input/output error");
        const std::size_t r = m_inner.read(b, n);
        setPosition(m_inner.position());
        return r;
    }
    void write(const void* b, std::size_t n) override
    {
        if (m_failAt >= 0 && position() + static_cast<std::int64_t>(n) > m_failAt)
            throw transport::StreamWriteError("disk full");
        m_inner.write(b, n);
        setPosition(m_inner.position());
    }
    std::int64_t size() const override { return m_inner.size(); }
    void seek(std::int64_t p) override
    {
        m_inner.seek(p);
        setPosition(p);
    }
    const std::string& bytes() const { return m_inner.bytes(); }

  private:
    std::atomic<int>* m_destroyed;
    transport::MemoryStream m_inner;
    std::int64_t m_failAt;
};

// A write handler that takes every upload into the root folder.
tftp::TftpServer::RequestHandler writesToRoot();

// A server on a free loopback port that serves from a temporary directory and
// records every finished transfer (after handlers.transferFinished, if given).
class ServerHarness
{
  public:
    // Serves from rootDirectory, or from a temporary directory of its own (dir()).
    explicit ServerHarness(transport::UiHandOver* ui = nullptr, std::string rootDirectory = {});
    ~ServerHarness();

    // The handlers and settings of the server that start() makes; start() puts it on
    // a free loopback port and, unless settings name one, the harness's root folder.
    tftp::TftpServer::Handlers handlers;
    tftp::TftpServer::Settings settings;

    tftp::TftpServer& server() { return *m_server; }
    int port() const { return m_port; }
    const TempDir& dir() const { return m_dir; }
    // Makes a new server with the handlers as they are now, on a new port, and starts it.
    void start();
    // Destroys the server now (to test what that does to running transfers).
    void destroyServer() { m_server.reset(); }

    bool waitCompletions(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30));
    std::vector<Completion> completions();
    // The engine's own refusals, as requestRefused reported them.
    bool waitRefusals(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
    std::vector<std::pair<tftp::FileRequest, tftp::Refusal>> refusals();

  private:
    transport::UiHandOver* m_ui;
    TempDir m_dir;
    std::string m_root;
    std::unique_ptr<tftp::TftpServer> m_server;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Completion> m_completions;
    std::vector<std::pair<tftp::FileRequest, tftp::Refusal>> m_refusals;
};

// A peer that speaks TFTP byte by byte from a socket of its own, on 127.0.0.1
// unless told otherwise, to a server at the same address unless told otherwise.
class RawPeer
{
  public:
    explicit RawPeer(const std::string& address = "127.0.0.1", const std::string& server = {});
    int port() const { return m_socket.localPort(); }
    void send(int port, const std::string& bytes);
    std::optional<transport::Datagram> receive(int timeoutMs = 5000);
    // Receives and returns the next datagram, or an empty one after the timeout.
    transport::Datagram expect(int timeoutMs = 5000);

  private:
    transport::UdpSocket m_socket;
    std::string m_server;
    transport::Datagram m_buffer; // reused: a fresh 64 KiB buffer per datagram would dominate long transfers
};

std::string request(std::uint16_t opcode, const std::string& name, const std::string& mode = "octet",
                    const std::string& options = {});
std::string ack(std::uint16_t block);
std::string data(std::uint16_t block, const std::string& payload);
std::uint16_t opcodeOf(const transport::Datagram& d);
std::uint16_t numberOf(const transport::Datagram& d);
std::string payloadOf(const transport::Datagram& d);   // after the 4-byte header
std::string errorTextOf(const transport::Datagram& d); // an ERROR packet's message, without its zero byte

// The options an OACK names, by name.
std::map<std::string, std::string> oackOptions(const std::string& oack);

// A read transfer driven to its end by a well-behaved peer that acknowledges every
// block, or with a "windowsize" in the OACK the last block of each window (and the
// last one in order when a block comes out of order); returns the bytes received,
// or nullopt when the server sent an ERROR.
std::optional<std::string> fetch(RawPeer& peer, int serverPort, const std::string& requestBytes,
                                 std::string* oack = nullptr, std::size_t* firstBlockSize = nullptr);

// Runs a program with its output discarded; its exit status, or -1 when a signal
// ended it or it still ran at the limit (it is killed then). Throws when it cannot start.
int runProgram(const std::vector<std::string>& argv, std::chrono::seconds limit = std::chrono::seconds(120));

} // namespace tftptest
