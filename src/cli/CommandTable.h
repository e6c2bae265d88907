#pragma once

#include <string>
#include <vector>

namespace cli
{

class Arguments;

// What an option's value is, which also says what the shell offers for it.
enum class ValueKind {
    Flag,    // no value
    Text,    // anything: a number, an address, a pattern
    Choice,  // one of the option's choices
    Adapter, // an adapter's name or address
    Folder,
    File,
};

// A number of seconds an option takes: what it is without the option, and the most it may be.
struct SecondsRange {
    int fallback = 0;
    int most = 0;
};

struct Option {
    std::string name; // with its dashes: "--wait"
    ValueKind kind;
    std::string valueName = {};            // "SECONDS" after the name; empty for a flag
    std::string help = {};                 // one paragraph, wrapped where it is shown
    std::vector<std::string> choices = {}; // a Choice's values, its default first
    bool required = false;
    SecondsRange seconds = {}; // an option that takes seconds (Arguments::seconds)

    bool takesValue() const { return kind != ValueKind::Flag; }
};

// How many operands (the arguments that are no option) a subcommand takes.
enum class Operands { None, One, Many };

struct Command {
    std::string name;
    std::string summary; // one line for `zdv --help` and the manual
    Operands operands;
    std::string operandName = {};    // "TARGET" in the usage line
    std::string operandMeaning = {}; // "MAC or IP address" in the message when it is missing
    std::string description;         // the paragraph of `zdv NAME --help` before the options
    std::vector<Option> options;
    std::string closing = {}; // the paragraph after the options, if any
    int (*run)(const Arguments&);
};

// zdv's subcommands in the order `zdv --help` lists them. The parser, the help,
// the manual's synopsis and options and the bash completion all follow from it.
const std::vector<Command>& commands();

// The subcommand of that name, or null.
const Command* findCommand(const std::string& name);

// What a table lacks for the help, the manual and the completion: an option
// without help text, a value without a name, a choice without choices.
std::vector<std::string> tableProblems(const std::vector<Command>& table);

} // namespace cli
