// zdv: the command line over the same core as the window.
#include "cli/Arguments.h"
#include "cli/CommandTable.h"
#include "cli/ExitCode.h"
#include "cli/Help.h"
#include "version/Version.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// A message on one line: line ends from the system's texts become spaces.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

// Returns the exit code as a number, so that main can report and leave in one statement. Only
// usage errors get the hint to the help.
int fail(cli::ExitCode code, const std::string& message)
{
    std::fprintf(stderr, "zdv: %s%s\n", oneLine(message).c_str(), code == cli::ExitCode::Usage ? " (zdv --help)" : "");
    return static_cast<int>(code);
}
} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return fail(cli::ExitCode::Usage, "no subcommand given");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(cli::programHelp().c_str(), stdout);
        return 0;
    }
    if (args[0] == "--version") {
        std::printf("zdv %s\n", ZDV_VERSION);
        return 0;
    }
    const cli::Command* command = cli::findCommand(args[0]);
    if (!command)
        return fail(cli::ExitCode::Usage, "unknown subcommand \"" + args[0] + "\"");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Help is looked for before the arguments are parsed, so "--help" works even beside options
    // that parsing would refuse. After "--" the same word is an ordinary argument.
    for (const std::string& arg : rest) {
        if (arg == "--")
            break; // what follows is no option
        if (arg == "--help" || arg == "-h") {
            std::fputs(cli::commandHelp(*command).c_str(), stdout);
            return 0;
        }
    }
    // Parsing happens inside the try as well, so a CliError from it or from the command ends with
    // the code it carries. Any other standard exception is reported as a network failure.
    try {
        return command->run(cli::Arguments(rest, *command));
    } catch (const cli::CliError& failure) {
        return fail(failure.code(), failure.what());
    } catch (const std::exception& failure) {
        return fail(cli::ExitCode::NetworkFailure, failure.what());
    }
}
