// A headless TFTP server on the engine, for benchmarks: serves reads by plain name
// from a directory, refuses writes, stays in the foreground and exits cleanly on
// SIGTERM or SIGINT.
//
//   tftp_bench_server --port N --root DIR [--bind ADDR]
#include "ServerOptions.h"
#include "tftp/TftpServer.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>

int main(int argc, char** argv)
{
    const auto options = tftpbench::parseServerOptions(argc, argv, "tftp_bench_server");
    if (!options)
        return 2;
    const auto& [port, root, bind] = *options;

    // Every thread the server starts inherits this mask, so the signals reach sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        // No UI thread here: requests are served on the listener. Without a write handler writes are refused.
        tftp::TftpServer server({.address = bind, .port = port, .rootDirectory = root}, {});
        server.start();
        std::cerr << "tftp_bench_server: serving " << root << " on port " << server.boundPort() << '\n';
        int received = 0;
        sigwait(&signals, &received);
        std::cerr << "tftp_bench_server: " << strsignal(received) << ", stopping\n";
    } catch (const std::exception& e) {
        std::cerr << "tftp_bench_server: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
