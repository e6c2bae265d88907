#include "BrowserSwitches.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace
{
// The engine takes only the arguments after this one as its own.
constexpr char engineArguments[] = "--webEngineArgs";
constexpr char noSandbox[] = "--no-sandbox";

bool hasNoSandbox(int argc, char** argv)
{
    bool forEngine = false;
    for (int i = 1; i < argc; ++i) {
        forEngine = forEngine || std::strcmp(argv[i], engineArguments) == 0;
        if (forEngine && std::strcmp(argv[i], noSandbox) == 0)
            return true;
    }
    return false;
}

bool hasEngineArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], engineArguments) == 0)
            return true;
    }
    return false;
}
} // namespace

ApplicationArguments withBrowserSwitches(int& argc, char** argv)
{
    if (::geteuid() != 0 || hasNoSandbox(argc, argv))
        return {argc, argv};
    std::fprintf(stderr,
                 "%s: running as root, so the browser of the setup page window runs without its sandbox "
                 "(%s); run as a normal user with the port-69 capability to keep it\n",
                 argc > 0 ? argv[0] : "ziredozo-doreza-vivuduv", noSandbox);
    static std::vector<char*> values;
    static int count;
    values.assign(argv, argv + argc);
    if (!hasEngineArguments(argc, argv))
        values.push_back(const_cast<char*>(engineArguments));
    values.push_back(const_cast<char*>(noSandbox));
    values.push_back(nullptr); // argv[argc] is a null pointer, as for main
    count = static_cast<int>(values.size()) - 1;
    return {count, values.data()};
}
