// A headless TFTP server on the engine, for benchmarks: serves reads by plain name
// from a directory, refuses writes, stays in the foreground and exits cleanly on
// SIGTERM or SIGINT.
//
//   tftp_bench_server --port N --root DIR [--bind ADDR]
#include "TftpServer.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>

namespace
{

int usage()
{
    std::cerr << "usage: tftp_bench_server --port N --root DIR [--bind ADDR]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int port = -1;
    std::string root, bind;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port")
            port = std::atoi(argv[i + 1]);
        else if (option == "--root")
            root = argv[i + 1];
        else if (option == "--bind")
            bind = argv[i + 1];
        else
            return usage();
    }
    if (argc % 2 == 0 || port < 0 || port > 65535 || root.empty())
        return usage();

    // Every thread the server starts inherits this mask, so the signals reach sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        // No UI thread here: requests are served on the listener. Without a write handler writes are refused.
        TftpServer server({.address = bind, .port = port, .rootDirectory = root}, {});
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
