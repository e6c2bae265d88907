#pragma once

#include "TftpServer.h"
#include "UdpSocket.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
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
    TftpPeer peer;
    bool write = false;
    std::thread::id thread;
    TransferResult result;
};

// A write handler that takes every upload into the root folder.
TftpServer::RequestHandler writesToRoot();

// A server on a free loopback port that serves from a temporary directory and
// records every finished transfer (after handlers.transferFinished, if given).
class ServerHarness
{
  public:
    // Serves from rootDirectory, or from a temporary directory of its own (dir()).
    explicit ServerHarness(UiHandOver* ui = nullptr, std::string rootDirectory = {});
    ~ServerHarness();

    // The handlers of the server that start() makes.
    TftpServer::Handlers handlers;

    TftpServer& server() { return *m_server; }
    int port() const { return m_port; }
    const TempDir& dir() const { return m_dir; }
    // Makes a new server with the handlers as they are now, on a new port, and starts it.
    void start();
    // Destroys the server now (to test what that does to running transfers).
    void destroyServer() { m_server.reset(); }

    bool waitCompletions(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30));
    std::vector<Completion> completions();

  private:
    UiHandOver* m_ui;
    TempDir m_dir;
    std::string m_root;
    std::unique_ptr<TftpServer> m_server;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Completion> m_completions;
};

// A peer that speaks TFTP byte by byte from a socket of its own, on 127.0.0.1
// unless told otherwise, to a server at the same address unless told otherwise.
class RawPeer
{
  public:
    explicit RawPeer(const std::string& address = "127.0.0.1", const std::string& server = {});
    int port() const { return m_socket.localPort(); }
    void send(int port, const std::string& bytes);
    std::optional<Datagram> receive(int timeoutMs = 5000);
    // Receives and returns the next datagram, or an empty one after the timeout.
    Datagram expect(int timeoutMs = 5000);

  private:
    UdpSocket m_socket;
    std::string m_server;
    Datagram m_buffer; // reused: a fresh 64 KiB buffer per datagram would dominate long transfers
};

std::string request(std::uint16_t opcode, const std::string& name, const std::string& mode = "octet",
                    const std::string& options = {});
std::string ack(std::uint16_t block);
std::string data(std::uint16_t block, const std::string& payload);
std::uint16_t opcodeOf(const Datagram& d);
std::uint16_t numberOf(const Datagram& d);
std::string payloadOf(const Datagram& d);   // after the 4-byte header
std::string errorTextOf(const Datagram& d); // an ERROR packet's message, without its zero byte

// A read transfer driven to its end by a well-behaved peer that acknowledges every
// block; returns the bytes received, or nullopt when the server sent an ERROR.
std::optional<std::string> fetch(RawPeer& peer, int serverPort, const std::string& requestBytes,
                                 std::string* oack = nullptr, std::size_t* firstBlockSize = nullptr);

// Runs a program with its output discarded; its exit status, or -1 when a signal
// ended it or it still ran at the limit (it is killed then). Throws when it cannot start.
int runProgram(const std::vector<std::string>& argv, std::chrono::seconds limit = std::chrono::seconds(120));

} // namespace tftptest
