#pragma once

#include <optional>

// The program's own options, read before the window exists so that they answer
// on a terminal without a display. Qt's options (-platform, -style …) pass through.
namespace CommandLine
{

// Prints the help or the version when asked for, and gives the exit status;
// nothing when the window should start.
std::optional<int> answerInformationOptions(int argc, char* argv[]);

} // namespace CommandLine
