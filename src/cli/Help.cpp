/*
 * Lays out the help texts from the command table, so a new subcommand or option shows up without a
 * change here. Text is split into pieces that wrapped() sets into lines: single words for prose,
 * whole options for the usage line. programHelp() puts the subcommand list into a fixed text whose
 * line breaks are written by hand, and commandHelp() joins usage, description, options and
 * closing.
 */
#include "cli/Help.h"

#include <sstream>
#include <vector>

namespace cli
{

namespace
{
constexpr std::size_t kWidth = 79;
constexpr std::size_t kHelpColumn = 21;    // where an option's help starts
constexpr std::size_t kSummaryColumn = 14; // where a subcommand's summary starts in `zdv --help`

// Any run of whitespace separates words, so line breaks or double spaces in a text disappear when
// it is wrapped.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream stream(text);
    std::vector<std::string> found;
    for (std::string word; stream >> word;)
        found.push_back(word);
    return found;
}

// The pieces in lines of at most kWidth columns, the first going on from column
// `column`, the others indented to `indent`; ends with a line end.
std::string wrapped(const std::vector<std::string>& pieces, std::size_t column, std::size_t indent)
{
    std::string text;
    bool lineStart = true;
    for (const std::string& piece : pieces) {
        // The 1 is the space before the piece: at column 74 a piece of 4 characters ends at 79 and
        // stays, at column 75 it moves to the next line. A piece too long for a line is not split
        // but runs over, since at a line start this test is skipped.
        if (!lineStart && column + 1 + piece.size() > kWidth) {
            text += "\n" + std::string(indent, ' ');
            column = indent;
            lineStart = true;
        }
        if (!lineStart) {
            text += ' ';
            ++column;
        }
        text += piece;
        column += piece.size();
        lineStart = false;
    }
    return text + "\n";
}

// The text and spaces up to the column, at least two; a text that reaches it goes
// on its own line.
std::string padded(const std::string& text, std::size_t column)
{
    // With the help at column 21, "  --timeout SECONDS" has 19 characters and just fits with two
    // spaces; a label of 20 would send the help to the next line.
    return text.size() + 2 <= column ? text + std::string(column - text.size(), ' ')
                                     : text + "\n" + std::string(column, ' ');
}

std::string paragraph(const std::string& text)
{
    return wrapped(words(text), 0, 0);
}

// "[--format table|json|csv]" as the usage line shows an option.
std::string usagePiece(const Option& option)
{
    std::string piece = option.name;
    if (option.kind == ValueKind::Choice) {
        std::string choices;
        for (const std::string& choice : option.choices)
            choices += (choices.empty() ? "" : "|") + choice;
        piece += " " + choices;
    } else if (option.takesValue()) {
        piece += " " + option.valueName;
    }
    // Brackets mark what may be left out.
    return option.required ? piece : "[" + piece + "]";
}

std::string usage(const Command& command)
{
    // The start is a single piece, so it is not broken apart, and its length sets the indent:
    // "usage: zdv search" has 17 characters, so further lines begin at column 18, below the first
    // option.
    const std::string start = "usage: zdv " + command.name;
    std::vector<std::string> pieces = {start};
    if (command.operands != Operands::None)
        pieces.push_back(command.operandName + (command.operands == Operands::Many ? "..." : ""));
    for (const Option& option : command.options)
        pieces.push_back(usagePiece(option));
    return wrapped(pieces, 0, start.size() + 1);
}

// "  --wait SECONDS     how long ..." with the help wrapped under its column.
std::string optionLine(const Option& option)
{
    const std::string label = "  " + option.name + (option.takesValue() ? " " + option.valueName : "");
    // Whichever way padded() goes, the text then stands at kHelpColumn, which is why wrapped()
    // starts counting there.
    return padded(label, kHelpColumn) + wrapped(words(option.help), kHelpColumn, kHelpColumn);
}
} // namespace

std::string programHelp()
{
    std::string subcommands;
    // Summaries are not wrapped, so each has to be short enough for one line after column 14.
    for (const Command& command : commands())
        subcommands += padded("  " + command.name, kSummaryColumn) + command.summary + "\n";
    return R"(usage: zdv SUBCOMMAND [OPTIONS]
       zdv --help | --version

Finds the Ethernet modules on the LAN, sets their IP settings and updates their
firmware from this host's TFTP server, many modules at once.

subcommands:
)" + subcommands +
           R"(
`zdv SUBCOMMAND --help` describes each. Data goes to standard output,
messages and progress to standard error. A TARGET is a module's MAC or IPv4
address; one that two modules answer as is refused and nothing is sent.
"--" ends the options: what follows is taken as targets, even with a dash.

exit status:
  0    success
  1    update failed: a target did not fetch "device_OK", or the report could
       not be written at the end
  2    usage: an unknown option, a missing or malformed argument, a report
       path that cannot take a report
  3    no module found: none answered, none whose ID matches search --id,
       none or more than one with that MAC or IP address
  4    network error: no such adapter, a port in use or not allowed, a failed
       send
  5    firmware missing: the folder, "Firmware.img" or "device_OK", or a file
       the folder's SHA256SUMS does not vouch for
  6    set-ip not verified: the module did not answer with its new settings
       from its old or its new address
  130  cancelled with Ctrl+C, SIGTERM or SIGHUP
)";
}

std::string commandHelp(const Command& command)
{
    // usage() and paragraph() already end their last line, so each added line end makes a blank
    // line between the parts.
    std::string text = usage(command) + "\n" + paragraph(command.description) + "\n";
    for (const Option& option : command.options)
        text += optionLine(option);
    if (!command.closing.empty())
        text += "\n" + paragraph(command.closing);
    return text;
}

} // namespace cli
