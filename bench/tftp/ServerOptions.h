#pragma once

// The command line of the benchmark's servers: --port N --root DIR [--bind ADDR].
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace tftpbench
{

struct ServerOptions {
    int port = -1;
    std::string root;
    std::string bind; // empty: every address
};

// The options, or nullopt after a usage line on standard error.
inline std::optional<ServerOptions> parseServerOptions(int argc, char** argv, const char* program)
{
    ServerOptions options;
    bool known = argc % 2 == 1;
    for (int i = 1; known && i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port")
            options.port = std::atoi(argv[i + 1]);
        else if (option == "--root")
            options.root = argv[i + 1];
        else if (option == "--bind")
            options.bind = argv[i + 1];
        else
            known = false;
    }
    if (known && options.port >= 0 && options.port <= 65535 && !options.root.empty())
        return options;
    std::cerr << "usage: " << program << " --port N --root DIR [--bind ADDR]\n";
    return std::nullopt;
}

} // namespace tftpbench
