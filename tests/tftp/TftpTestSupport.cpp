/*
 * Drives a real TFTP server over loopback sockets and gives tests both ends of the exchange. The
 * harness wraps the server's callbacks so that its threads append results to vectors under one
 * mutex, while the test thread waits on a condition variable or takes copies. The raw peer sends
 * and receives single datagrams, which free functions build and take apart, and the read transfer
 * loop is made of these pieces. A harness has to be started before its port or server is used.
 */
#include "TftpTestSupport.h"

#include "transport/ChildProcess.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace tftptest
{

TempDir::TempDir()
{
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and pattern
    // holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "zdv-tftp-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The overload taking an error code is used because an exception leaving a destructor would
    // end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string patternBytes(std::size_t size, std::uint32_t seed)
{
    // The standard fixes this generator's sequence, so a seed gives the same bytes on every
    // platform and a shorter result is a prefix of a longer one.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

tftp::TftpServer::RequestHandler writesToRoot()
{
    return [](const tftp::FileRequest&) { return tftp::ServeFromRoot{}; };
}

ServerHarness::ServerHarness(transport::UiHandOver* ui, std::string rootDirectory)
    : m_ui(ui), m_root(rootDirectory.empty() ? m_dir.path().string() : std::move(rootDirectory))
{
}

ServerHarness::~ServerHarness()
{
    // The server goes first, while the mutex, condition variable and vectors its callbacks use
    // still exist; by member order alone they would be destroyed before it.
    m_server.reset();
}

void ServerHarness::start()
{
    m_server.reset();
    tftp::TftpServer::Handlers recording = handlers;
    // The test's handler is copied here, so changing handlers later affects only the next start().
    // It runs before the lock is taken, so it may call completions() without deadlock, and has
    // returned by the time a waiter sees the new entry.
    recording.transferFinished = [this, finished = handlers.transferFinished](const tftp::TransferResult& result) {
        if (finished)
            finished(result);
        std::lock_guard lock(m_mutex);
        m_completions.push_back(
            {result.complete(), result.request.peer, result.request.write, std::this_thread::get_id(), result});
        m_changed.notify_all();
    };
    recording.requestRefused = [this, refused = handlers.requestRefused](const tftp::FileRequest& request,
                                                                         const tftp::Refusal& refusal) {
        if (refused)
            refused(request, refusal);
        std::lock_guard lock(m_mutex);
        m_refusals.emplace_back(request, refusal);
        m_changed.notify_all();
    };
    tftp::TftpServer::Settings local = settings;
    local.address = "127.0.0.1";
    // Port 0 lets the system pick a free port, which is known only once the server has started.
    // Records from an earlier start() are kept, so counts run on across restarts.
    local.port = 0;
    if (local.rootDirectory.empty())
        local.rootDirectory = m_root;
    m_server = std::make_unique<tftp::TftpServer>(std::move(local), std::move(recording), m_ui);
    m_server->start();
    m_port = m_server->boundPort();
}

bool ServerHarness::waitCompletions(std::size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_completions.size() >= count; });
}

std::vector<Completion> ServerHarness::completions()
{
    std::lock_guard lock(m_mutex);
    return m_completions;
}

bool ServerHarness::waitRefusals(std::size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_refusals.size() >= count; });
}

std::vector<std::pair<tftp::FileRequest, tftp::Refusal>> ServerHarness::refusals()
{
    std::lock_guard lock(m_mutex);
    return m_refusals;
}

RawPeer::RawPeer(const std::string& address, const std::string& server) : m_server(server.empty() ? address : server)
{
    m_socket.bind(address, 0);
}

void RawPeer::send(int port, const std::string& bytes)
{
    m_socket.sendTo(m_server, port, bytes.data(), bytes.size());
}

std::optional<transport::Datagram> RawPeer::receive(int timeoutMs)
{
    if (!transport::waitReadable(m_socket.fd(), timeoutMs))
        return std::nullopt;
    if (!transport::receiveDatagramInto(m_socket.fd(), 70000, false, m_buffer))
        return std::nullopt;
    return m_buffer;
}

transport::Datagram RawPeer::expect(int timeoutMs)
{
    auto d = receive(timeoutMs);
    // An empty datagram gives opcode 0 and block number 0xFFFF below, so a timeout fails a test's
    // comparison instead of reading out of bounds.
    return d ? *d : transport::Datagram{};
}

std::string request(std::uint16_t opcode, const std::string& name, const std::string& mode, const std::string& options)
{
    std::string bytes;
    bytes.push_back(static_cast<char>(opcode >> 8));
    bytes.push_back(static_cast<char>(opcode & 0xFF));
    bytes += name;
    bytes.push_back('\0');
    bytes += mode;
    bytes.push_back('\0');
    // Options are appended as they are, so the caller supplies the zero byte after each name and
    // value.
    bytes += options;
    return bytes;
}

std::string ack(std::uint16_t block)
{
    return {'\0', '\4', static_cast<char>(block >> 8), static_cast<char>(block & 0xFF)};
}

std::string data(std::uint16_t block, const std::string& payload)
{
    // Built from a character list because a literal starting with a zero byte would be taken as
    // empty. Block 258 becomes the bytes 1, 2.
    return std::string{'\0', '\3', static_cast<char>(block >> 8), static_cast<char>(block & 0xFF)} + payload;
}

std::uint16_t opcodeOf(const transport::Datagram& d)
{
    return d.bytes.size() < 2 ? 0 : tftp::readU16(d.bytes.data());
}

std::uint16_t numberOf(const transport::Datagram& d)
{
    return d.bytes.size() < 4 ? 0xFFFF : tftp::readU16(d.bytes.data() + 2);
}

std::string payloadOf(const transport::Datagram& d)
{
    return d.bytes.size() < 4 ? std::string() : d.bytes.substr(4);
}

std::string errorTextOf(const transport::Datagram& d)
{
    std::string text = payloadOf(d);
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

std::map<std::string, std::string> oackOptions(const std::string& oack)
{
    std::map<std::string, std::string> options;
    std::size_t at = 2;
    while (at < oack.size()) {
        const std::size_t nameEnd = oack.find('\0', at);
        if (nameEnd == std::string::npos)
            break;
        // A value without its closing zero byte runs to the end of the packet. For "blksize",
        // "1024" after the opcode, at is 2, nameEnd 9 and valueEnd 14, so the next at is 15, the
        // packet's size, and the loop ends.
        const std::size_t valueEnd = std::min(oack.find('\0', nameEnd + 1), oack.size());
        if (nameEnd > at) // the older form's extra zero byte names nothing
            options.emplace(oack.substr(at, nameEnd - at), oack.substr(nameEnd + 1, valueEnd - nameEnd - 1));
        at = valueEnd + 1;
    }
    return options;
}

std::optional<std::string> fetch(RawPeer& peer, int serverPort, const std::string& requestBytes, std::string* oack,
                                 std::size_t* firstBlockSize)
{
    peer.send(serverPort, requestBytes);
    std::string received;
    // These values hold when the server answers with data straight away, without an OACK.
    std::size_t blockSize = 512, window = 1, inWindow = 0;
    std::uint16_t expected = 1;
    for (;;) {
        // Five seconds of silence also ends the fetch with nullopt, not only an ERROR.
        const auto d = peer.receive(5000);
        if (!d || opcodeOf(*d) == tftp::OpERROR)
            return std::nullopt;
        if (opcodeOf(*d) == tftp::OpOACK) {
            if (oack)
                *oack = d->bytes;
            const auto options = oackOptions(d->bytes);
            if (options.contains("blksize"))
                blockSize = std::stoul(options.at("blksize"));
            if (options.contains("windowsize"))
                window = std::stoul(options.at("windowsize"));
            // Acknowledging block 0 accepts the options and lets the data start. Replies go to the
            // port the packet came from, which need not be serverPort.
            peer.send(d->peerPort, ack(0));
            continue;
        }
        if (opcodeOf(*d) != tftp::OpDATA)
            continue;
        if (numberOf(*d) != expected) {
            // Out of order in a window: the last block in order is acknowledged, and
            // the sender goes on from there.
            if (window > 1) {
                peer.send(d->peerPort, ack(static_cast<std::uint16_t>(expected - 1)));
                inWindow = 0;
            }
            continue;
        }
        const std::string payload = payloadOf(*d);
        if (expected == 1 && firstBlockSize)
            *firstBlockSize = payload.size();
        received += payload;
        // A block shorter than blockSize ends the transfer, so 1024 bytes at 512 take three
        // blocks, the third one empty.
        const bool last = payload.size() < blockSize;
        // The final block is acknowledged even in a part-filled window: six blocks with a window
        // of 4 give acknowledgements for 4 and 6.
        if (++inWindow == window || last) {
            peer.send(d->peerPort, ack(expected));
            inWindow = 0;
        }
        ++expected;
        if (last)
            return received;
    }
}

int runProgram(const std::vector<std::string>& argv, std::chrono::seconds limit)
{
    transport::ChildProcess program(argv, transport::ChildProcess::Output::Discarded);
    const std::optional<transport::ChildExit> exit = program.wait(limit);
    // A normal exit status is 0 to 255, so -1 cannot be mistaken for one.
    return exit ? exit->status : -1; // still running: killed as it goes
}

} // namespace tftptest
