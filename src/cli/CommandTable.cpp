/*
 * Holds the subcommands as data: each entry carries its operands, options, help text and the
 * function that runs it. Small builders make the options that several subcommands share, so that
 * names and limits stay alike while the wording can differ. commands() builds the table on first
 * use and hands out that same table from then on, and findCommand looks a name up in it.
 * tableProblems reads nothing but the table it is given, so it can check commands() as well as a
 * table built to break a rule.
 */
#include "cli/CommandTable.h"

#include "cli/Subcommands.h"

#include <algorithm>

namespace cli
{

namespace
{
// Commands that search may search on every adapter; the server alone binds one address.
Option adapterOption(bool searches = true)
{
    // The first literal is made a std::string because two literals cannot be joined with +; from
    // there on each + appends. Without a search the middle part is empty, so the text runs
    // straight on to the default.
    return {.name = "--adapter",
            .kind = ValueKind::Adapter,
            .valueName = "A",
            .help = std::string("the adapter to use, by name or IPv4 address") +
                    (searches ? ", or \"all\" to search on every adapter that is up with an IPv4 address, each "
                                "module then reached through the one it answered on"
                              : "") +
                    " (default: the first adapter that is up with an IPv4 address)"};
}

// The default is written into the help from the same SecondsRange that the option carries, so the
// two cannot drift apart: a fallback of 120 ends the help with "(default 120)". The help passed in
// must therefore not name the default itself.
Option secondsOption(const std::string& name, const std::string& help, SecondsRange seconds)
{
    // The kind is Text because there is none for numbers; the range in seconds is what sets such
    // an option apart from free text.
    return {.name = name,
            .kind = ValueKind::Text,
            .valueName = "SECONDS",
            .help = help + " (default " + std::to_string(seconds.fallback) + ")",
            .seconds = seconds};
}

// The name and range are the same for every subcommand that waits for search replies; the caller
// words what the wait is for, since set-ip also bases its later check on it.
Option waitOption(const std::string& help)
{
    // Without the option the wait is 2 seconds, and 3600 is the most it may be.
    return secondsOption("--wait", help, {.fallback = 2, .most = 3600});
}

// Shared by update and serve, which differ in what they say about the folder.
Option firmwareOption(const std::string& help)
{
    // Being required, it stands in the usage line without brackets, as "--firmware DIR".
    return {.name = "--firmware", .kind = ValueKind::Folder, .valueName = "DIR", .help = help, .required = true};
}

// The help is passed in because what gets reported differs: serve speaks of requests and dropped
// datagrams, search of datagrams and replies.
Option verboseOption(const std::string& help)
{
    // A flag leaves valueName at its empty default; tableProblems reports a flag that has one.
    return {.name = "--verbose", .kind = ValueKind::Flag, .help = help};
}

// The order of the entries is the order programHelp prints them in. An entry needs a summary, a
// description and a run function; operandName and operandMeaning are given together, and left out
// with Operands::None. In a Choice the default comes first in choices, and the help text names it
// separately, as in "table (default), json or csv", so a new default has to be changed in both
// places.
std::vector<Command> makeTable()
{
    // Designated initializers must follow the order in which Command and Option declare their
    // members, so moving a field in the header means reordering the entries here. Members left out
    // take the defaults given there: no choices, not required, an empty closing. Limits named in
    // the descriptions, such as 4096 rows or 1 to 20 characters, are plain text and do not follow
    // a change in the code that applies them, unlike the default that secondsOption appends.
    return {
        {.name = "adapters",
         .summary = "list the IPv4 adapters, the one used by default marked",
         .operands = Operands::None,
         .description = "Lists the host's adapters with an IPv4 address; \"*\" marks the one used without --adapter.",
         .options = {{.name = "--json",
                      .kind = ValueKind::Flag,
                      .help = "one JSON object per adapter: name, addresses, default"}},
         .run = runAdapters},
        {.name = "search",
         .summary = "broadcast a search and list the modules that answer",
         .operands = Operands::None,
         .description = "Broadcasts the search and lists the modules that answered within the wait, one row per "
                        "distinct reply, sorted by device ID, at most 4096, each with the adapter it answered on and "
                        "its conflicts: shared-ip and shared-mac (another module answers with the same address), "
                        "outside-subnet (its address is outside the adapter's subnet), gateway-outside-subnet.",
         .options = {adapterOption(),
                     waitOption("how long to collect replies"),
                     {.name = "--format",
                      .kind = ValueKind::Choice,
                      .valueName = "F",
                      .help = "table (default), json or csv",
                      .choices = {"table", "json", "csv"}},
                     {.name = "--id",
                      .kind = ValueKind::Text,
                      .valueName = "PATTERN",
                      .help = "only the modules whose device ID, as shown, matches the shell pattern: * for any "
                              "text, ? for one character, [0-3] for one of a set"},
                     {.name = "--conflicts", .kind = ValueKind::Flag, .help = "only the modules with a conflict"},
                     verboseOption("say on standard error why a datagram or a reply was turned away")},
         .closing = "Exit status 3 when no module answered, or none with a matching ID; conflicts do not change it.",
         .run = runSearch},
        {.name = "set-ip",
         .summary = "give a module a new ID, IP address, mask or gateway",
         .operands = Operands::One,
         .operandName = "MAC",
         .operandMeaning = "MAC address",
         .description = "Searches, then sends the IP setup command to the module with that MAC address; what is not "
                        "given keeps the module's current value. Then searches again until the module answers with "
                        "its new settings, from its old address or its new one.",
         .options = {{.name = "--ip", .kind = ValueKind::Text, .valueName = "A", .help = "the new IPv4 address"},
                     {.name = "--mask", .kind = ValueKind::Text, .valueName = "M", .help = "the new subnet mask"},
                     {.name = "--gateway", .kind = ValueKind::Text, .valueName = "G", .help = "the new gateway"},
                     {.name = "--id",
                      .kind = ValueKind::Text,
                      .valueName = "ID",
                      .help = "the new device ID: 1 to 20 characters, no control character"},
                     adapterOption(),
                     waitOption("search wait before the command, and five times it for the check after it"),
                     {.name = "--no-verify", .kind = ValueKind::Flag, .help = "send the command and do not check"},
                     verboseOption("say on standard error why a datagram or a reply was turned away")},
         .run = runSetIp},
        {.name = "update",
         .summary = "update the firmware of one or more modules at once",
         .operands = Operands::Many,
         .operandName = "TARGET",
         .operandMeaning = "a MAC or IP address",
         .description =
             "Updates the modules named by MAC or IP address (as a search finds them) at once: one update command "
             "each, one TFTP server for all, told apart by address. Progress goes to standard error: a live bar on "
             "a terminal, else one line per event. Ctrl+C, SIGTERM or SIGHUP cancels: the server closes, the report "
             "says \"cancelled\". A target whose MAC address another module shares is refused: its command would "
             "reach both. Targets read from elsewhere go after \"--\". A SHA256SUMS in the folder (as sha256sum "
             "writes it) must list every firmware file there with its digest, else nothing is sent.",
         .options = {firmwareOption("the folder with Firmware.img, device_OK and the others"),
                     adapterOption(),
                     {.name = "--report",
                      .kind = ValueKind::File,
                      .valueName = "FILE",
                      .help = "write the JSON report there: per module every file served with its SHA-256 and "
                              "whether its last block was acknowledged, the stages, the times; a path that cannot "
                              "take it is refused before anything is sent"},
                     {.name = "--format",
                      .kind = ValueKind::Choice,
                      .valueName = "F",
                      .help = "the summary on standard output: text (default) or json (the report; with "
                              "--dry-run, the targets)",
                      .choices = {"text", "json"}},
                     waitOption("search wait before the commands"),
                     secondsOption("--timeout",
                                   "how long a module may stay silent, beyond a stage's flashing time, before it "
                                   "counts as failed",
                                   {.fallback = 120, .most = 86400}),
                     {.name = "--dry-run",
                      .kind = ValueKind::Flag,
                      .help = "search, check the targets, the folder, the report path and the TFTP port, print what "
                              "would be updated through which adapter, and send nothing"},
                     verboseOption("say on standard error why a request was refused, a datagram or a reply turned "
                                   "away, a module found silent")},
         .closing = "Exit status 0 only when every target fetched \"device_OK\" and the report was written; with "
                    "--dry-run, when a run could start. Targets that answered on two adapters are refused (exit "
                    "status 2): one run serves from one address.",
         .run = runUpdate},
        {.name = "serve",
         .summary = "run only the TFTP server for the firmware files",
         .operands = Operands::None,
         .description = "Runs only the TFTP server for the six firmware file names until Ctrl+C (exit status 130), "
                        "with one line per transfer on standard output.",
         .options = {firmwareOption("the folder the files are served from"), adapterOption(false),
                     verboseOption("say on standard error why a request was refused or a datagram dropped")},
         .run = runServe},
        {.name = "page",
         .summary = "print or open a module's setup page address",
         .operands = Operands::One,
         .operandName = "TARGET",
         .operandMeaning = "MAC or IP address",
         .description = "Searches and prints the setup page address of the module with that MAC or IP address; "
                        "--open opens it with xdg-open. A module whose IP address another module shares is refused: "
                        "the address would show either page.",
         .options = {{.name = "--open", .kind = ValueKind::Flag, .help = "open the page with xdg-open"},
                     adapterOption(),
                     waitOption("search wait"),
                     verboseOption("say on standard error why a datagram or a reply was turned away")},
         .run = runPage},
    };
}
} // namespace

// The reference stays valid until the program's statics are destroyed, so callers may keep it, or
// pointers to its entries, without copying.
const std::vector<Command>& commands()
{
    // A local static is built once, on the first call, even if several threads arrive together. It
    // also avoids depending on the order in which globals of different source files are
    // initialized.
    static const std::vector<Command> kTable = makeTable();
    return kTable;
}

// The whole name must match, case included: "set" does not find "set-ip". The result points into
// the table of commands(), so the caller does not own it and must not delete it.
const Command* findCommand(const std::string& name)
{
    // The calls to commands() yield iterators of one and the same vector, which is what makes them
    // a valid range and lets the result be compared with end() below.
    const auto found = std::find_if(commands().begin(), commands().end(),
                                    [&](const Command& command) { return command.name == name; });
    // The end iterator must not be dereferenced, so it is turned into null first; otherwise
    // &*found makes a plain pointer from the iterator.
    return found == commands().end() ? nullptr : &*found;
}

// Goes through the whole table and collects each finding instead of stopping at the first, so one
// run shows everything to correct. An empty result means that none of these rules is broken.
std::vector<std::string> tableProblems(const std::vector<Command>& table)
{
    std::vector<std::string> problems;
    for (const Command& command : table) {
        // Puts the subcommand in front of the finding, as in "search: --id has no help text".
        const auto problem = [&](const std::string& what) { problems.push_back(command.name + ": " + what); };
        if (command.summary.empty() || command.description.empty())
            problem("no summary or description");
        // The first test wants a name exactly when operands are taken: Operands::One with an empty
        // name gives false != true, a problem, while None with an empty name gives true != true,
        // which passes. The second wants name and meaning both present or both absent.
        if ((command.operands == Operands::None) != command.operandName.empty() ||
            command.operandName.empty() != command.operandMeaning.empty())
            problem("operands without a name and meaning, or a name for none");
        for (const Option& option : command.options) {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // starts-with test that does not scan the rest of the name.
            if (option.name.rfind("--", 0) != 0)
                problem(option.name + " does not start with --");
            if (option.help.empty())
                problem(option.name + " has no help text");
            // Equality is the faulty case here. A flag without a value name compares false with
            // true and passes; a Text option without one compares true with true and is reported.
            // The message then picks the half of the rule that was broken.
            if (option.takesValue() == option.valueName.empty())
                problem(option.name +
                        (option.takesValue() ? " takes a value without a name" : " is a flag with a value name"));
            // Works the same way: a Choice with three choices compares true with false and passes,
            // while a Choice without choices, or another kind that has some, is reported.
            if ((option.kind == ValueKind::Choice) == option.choices.empty())
                problem(option.name + (option.choices.empty() ? " has no choices" : " has choices but is no choice"));
            // The count includes the option itself, hence more than 1. Two options of the same
            // name are each reported, so one duplicate gives two messages.
            if (std::count_if(command.options.begin(), command.options.end(),
                              [&](const Option& other) { return other.name == option.name; }) > 1)
                problem(option.name + " is there twice");
        }
    }
    return problems;
}

} // namespace cli
