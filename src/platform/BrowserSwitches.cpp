#include "platform/BrowserSwitches.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace platform
{

namespace
{
// The engine takes only the arguments after this one as its own.
constexpr char kEngineArguments[] = "--webEngineArgs";
constexpr char kNoSandbox[] = "--no-sandbox";

// Where the engine's own arguments start (argc when they are not given).
int engineArgumentsAt(int argc, char** argv)
{
    int at = argc > 0 ? 1 : 0; // argv[0] is the program
    while (at < argc && std::strcmp(argv[at], kEngineArguments) != 0)
        ++at;
    return at;
}

bool hasNoSandbox(int argc, char** argv, int engineStart)
{
    for (int i = engineStart + 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kNoSandbox) == 0)
            return true;
    }
    return false;
}
} // namespace

ApplicationArguments withBrowserSwitches(int& argc, char** argv)
{
    const int engineStart = engineArgumentsAt(argc, argv);
    if (::geteuid() != 0 || hasNoSandbox(argc, argv, engineStart))
        return {argc, argv};
    std::fprintf(stderr,
                 "%s: running as root, so the browser of the setup page window runs without its sandbox "
                 "(%s); run as a normal user with the port-69 capability to keep it\n",
                 argc > 0 ? argv[0] : "ziredozo-doreza-vivuduv", kNoSandbox);
    static std::vector<char*> values;
    static int count;
    values.assign(argv, argv + argc);
    if (engineStart == argc)
        values.push_back(const_cast<char*>(kEngineArguments));
    values.push_back(const_cast<char*>(kNoSandbox));
    values.push_back(nullptr); // argv[argc] is a null pointer, as for main
    count = static_cast<int>(values.size()) - 1;
    return {count, values.data()};
}

} // namespace platform
