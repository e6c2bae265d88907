#pragma once

#include "app/StartOptions.h"

#include <optional>

namespace app
{

// The program's own options, read before the window exists so that they answer
// on a terminal without a display. Qt's options (-platform, -style …) pass through.
namespace command_line
{

// Prints the help or the version when asked for, or the error of an option
// without its value, and gives the exit status; nothing when the window should start.
std::optional<int> answerInformationOptions(int argc, char* argv[]);

// The choices the command line makes for this run.
StartOptions startOptions(int argc, char* argv[]);

} // namespace command_line

} // namespace app
