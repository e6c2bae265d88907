#pragma once

namespace platform
{

// The argument list the application object gets. It keeps a reference to both,
// so they must outlive it.
struct ApplicationArguments {
    int& count;
    char** values;
};

// The browser engine refuses to start its sandbox as root and then ends the whole
// process. As root the program turns the sandbox off itself, with the engine's own
// switch on the application's arguments, which the engine reads when it starts:
// a copy of argv with "--no-sandbox" added, kept for the life of the process (the
// caller's argc and argv stay as they were). For any other user, argc and argv.
ApplicationArguments withBrowserSwitches(int& argc, char** argv);

} // namespace platform
