// The lock-step limit: the least a TFTP server can do per block, for the benchmark
// to hold the engine against. One thread, one transfer at a time, the file in
// memory; each ACK is answered at once with the next DATA, from a blocking receive
// (no poll, no timer, no file read, no retransmission: a lost datagram ends the
// transfer after a second). Options are answered as the engine answers them, except
// "windowsize", which it leaves out: it only goes in lock-step.
//
//   tftp_pingpong --port N --root DIR [--bind ADDR]
#include "ServerOptions.h"
#include "tftp/TftpPackets.h"
#include "transport/Stream.h"
#include "transport/UdpSocket.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace
{

std::string readWhole(transport::Stream& stream)
{
    std::string bytes(static_cast<std::size_t>(stream.size()), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::size_t n = stream.read(bytes.data() + got, bytes.size() - got);
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

// Serves one read request in lock-step from its own socket.
void serve(const std::string& bind, const sockaddr_in& peer, const tftp::Request& request, const std::string& root)
{
    transport::UdpSocket socket;
    socket.bind(bind, 0);
    const timeval second{1, 0};
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
    auto send = [&](const char* data, std::size_t size) {
        ::sendto(socket.fd(), data, size, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    };
    std::string file;
    try {
        transport::FileStream stream(root, request.fileName, transport::FileStream::Mode::OpenRegular);
        file = readWhole(stream);
    } catch (const std::exception& failure) {
        const std::string error = tftp::buildError(tftp::TftpErrorCode::FileNotFound, failure.what());
        send(error.data(), error.size());
        return;
    }
    tftp::RequestOptions asked = request.options;
    asked.windowSize.reset();
    const tftp::Negotiated used = tftp::negotiate(asked, true, static_cast<std::int64_t>(file.size()));
    const auto blockSize = static_cast<std::size_t>(used.blockSize);
    std::vector<char> packet(blockSize + tftp::kHeaderSize);
    char ack[516];
    auto awaitAck = [&](std::uint16_t block) {
        for (;;) {
            const ssize_t n = ::recv(socket.fd(), ack, sizeof ack, 0);
            if (n < 0)
                return false; // a second of silence
            if (n >= 4 && tftp::readU16(ack) == tftp::OpACK && tftp::readU16(ack + 2) == block)
                return true;
        }
    };
    if (const std::string oack = tftp::buildOack(used); !oack.empty()) {
        send(oack.data(), oack.size());
        if (!awaitAck(0))
            return;
    }
    for (std::size_t offset = 0, block = 1;; offset += blockSize, ++block) {
        const std::size_t count = std::min(blockSize, file.size() - std::min(offset, file.size()));
        tftp::putHeader(packet.data(), tftp::OpDATA, static_cast<std::uint16_t>(block));
        std::memcpy(packet.data() + tftp::kHeaderSize, file.data() + std::min(offset, file.size()), count);
        send(packet.data(), tftp::kHeaderSize + count);
        if (!awaitAck(static_cast<std::uint16_t>(block)) || count < blockSize)
            return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const auto options = tftpbench::parseServerOptions(argc, argv, "tftp_pingpong");
    if (!options)
        return 2;
    const auto& [port, root, bind] = *options;
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    std::signal(SIGINT, [](int) { std::_Exit(0); });
    try {
        transport::UdpSocket server;
        server.bind(bind, port);
        std::cerr << "tftp_pingpong: serving " << root << " on port " << server.localPort() << '\n';
        char buffer[2048];
        for (;;) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const ssize_t n =
                ::recvfrom(server.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
            if (n < 0)
                continue;
            try {
                const tftp::Request request = tftp::parseRequest({buffer, static_cast<std::size_t>(n)}, "", 0);
                if (request.opcode == tftp::OpRRQ)
                    serve(bind, peer, request, root);
            } catch (const std::exception&) {
                // Not a read request this server takes: nothing to measure.
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "tftp_pingpong: " << e.what() << '\n';
        return 1;
    }
}
