// The pieces of zdv that need no network: the checks of what a user types, the
// output formats, the caption order, which answer a target names, and who holds a
// port.
#include "cli/Arguments.h"
#include "cli/CommandTable.h"
#include "cli/ExitCode.h"
#include "cli/Help.h"
#include "cli/PortHolder.h"
#include "cli/TargetLookup.h"
#include "discovery/AnswerFormats.h"
#include "discovery/AnswerList.h"
#include "protocol/CaptionOrder.h"
#include "protocol/DottedAddress.h"
#include "transport/NetworkErrors.h"
#include "transport/UdpSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

using namespace cli;

namespace
{

// Calls the parsing, listing and lookup functions directly and compares their exact texts, so a
// changed message, column or default fails here. Rows of the real command table feed the argument
// tests. For the output tests the builders stack up: row makes a module's texts, answer adds the
// sender and the adapter, answers makes a plain list, and listed runs answers through an
// AnswerList, which is what fills in the conflicts. The tests share constants but no changing
// state, so their order does not matter; the last one binds a real loopback socket.
const Command& command(const std::string& name)
{
    const Command* found = findCommand(name);
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

TEST(Arguments, OptionsValuesAndMistakes)
{
    // Both spellings of a value are mixed in, "--wait=3" and "--firmware F". F is consumed as the
    // option's value, so only A and B remain as operands, in the order given.
    const Arguments given({"A", "--wait=3", "--firmware", "F", "--verbose", "B"}, command("update"));
    EXPECT_EQ(given.operands(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(given.seconds("--wait"), 3);
    EXPECT_EQ(given.seconds("--timeout"), 120); // the row's default
    EXPECT_EQ(given.value("--firmware"), "F");
    EXPECT_TRUE(given.has("--verbose"));
    // An option that the row has but the line did not give answers false; one that the row lacks
    // throws instead, as the end of this test checks.
    EXPECT_FALSE(given.has("--report"));
    EXPECT_EQ(given.choice("--format"), "text");

    struct Mistake {
        std::string command;
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Mistake> mistakes = {
        {"adapters", {"--what"}, "unknown option --what"},
        {"search", {"--wait"}, "--wait needs a value"},
        {"adapters", {"--json=1"}, "--json takes no value"},
        {"search", {"-x"}, "unknown option -x"},
        {"search", {"extra"}, "search takes no arguments"},
        {"page", {"A", "B"}, "page takes one MAC or IP address"},
        {"update", {"--firmware", "F"}, "update needs at least one TARGET, a MAC or IP address"},
        {"update", {"A"}, "update needs --firmware DIR"},
    };
    // The constructor itself must throw. ADD_FAILURE is reached only when it does not, and the
    // loop then goes on to the remaining mistakes.
    for (const Mistake& mistake : mistakes) {
        try {
            Arguments(mistake.args, command(mistake.command));
            ADD_FAILURE() << mistake.message;
        } catch (const CliError& error) {
            EXPECT_EQ(error.code(), ExitCode::Usage);
            EXPECT_EQ(error.what(), mistake.message);
        }
    }
    // Construction accepts "soon" and "xml": a value is judged when seconds() or choice() reads
    // it, so the throws belong to those calls.
    const Arguments search({"--wait", "soon", "--format", "xml"}, command("search"));
    EXPECT_THROW(search.seconds("--wait"), CliError);
    EXPECT_THROW(search.choice("--format"), CliError);
    // Here construction and reading stand in one statement, so a CliError from either satisfies
    // the check. Negative seconds and 3601 are both out of range.
    EXPECT_THROW(Arguments({"--wait", "-1"}, command("search")).seconds("--wait"), CliError);
    EXPECT_THROW(Arguments({"--wait", "3601"}, command("search")).seconds("--wait"), CliError);
    // An option the command's row does not have is a slip in zdv, not the user's.
    EXPECT_THROW(search.has("--json"), std::logic_error);
}

TEST(Arguments, EverythingAfterTheDoubleDashIsATarget)
{
    // A MAC field forged as "--report=/etc/motd" fits the module's 20 bytes.
    const Arguments given({"--firmware", "F", "--", "--report=/etc/motd", "-x", "--"}, command("update"));
    // Only the first "--" is consumed. The second comes after it and is an operand like the
    // others.
    EXPECT_EQ(given.operands(), (std::vector<std::string>{"--report=/etc/motd", "-x", "--"}));
    EXPECT_FALSE(given.has("--report"));
}

TEST(CommandTable, AnOptionWithoutHelpTextIsTold)
{
    EXPECT_EQ(tableProblems(commands()), std::vector<std::string>{});
    // A copy, so the rows pushed below do not reach the table that the other tests look commands
    // up in. Index 1 has to stay the search row, because the expected messages name it.
    std::vector<Command> table = commands();
    table[1].options.push_back({.name = "--new", .kind = ValueKind::Flag});
    // This option has a help text but neither a value name nor choices, so it yields two problems.
    // The flag above takes no value and yields one.
    table[1].options.push_back({.name = "--level", .kind = ValueKind::Choice, .help = "how much"});
    EXPECT_EQ(tableProblems(table), (std::vector<std::string>{"search: --new has no help text",
                                                              "search: --level takes a value without a name",
                                                              "search: --level has no choices"}));
}

TEST(Help, EveryLineFitsAnEightyColumnTerminal)
{
    std::string text = programHelp();
    for (const Command& each : commands())
        text += commandHelp(each);
    std::istringstream lines(text);
    // size() counts bytes, so a character outside ASCII in a help text would count more than once.
    // The limit of 79 leaves the last of the 80 columns free.
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 79U) << line;
}

TEST(CaptionOrder, EnglishWhereTheLocaleHasNoCollation)
{
    // Each of these names must give the same built-in order, the unknown "xx_NOWHERE" included,
    // rather than fail or fall back to byte order.
    for (const std::string locale : {"", "C", "POSIX", "C.UTF-8", "xx_NOWHERE"}) {
        const protocol::CaptionOrder order(locale);
        std::vector<std::string> captions = {"B2", "a3", "", "A7", "A0", "\xC9t", "Eu", "A-1", "A1"};
        std::stable_sort(captions.begin(), captions.end(),
                         [&](const std::string& a, const std::string& b) { return order.less(a, b); });
        // Case is ignored, so "a3" lies between "A1" and "A7". "\xC9" is the Latin-1 É and sorts
        // as E: "Ét" comes before "Eu" because t precedes u, where byte order would put it last.
        EXPECT_EQ(captions, (std::vector<std::string>{"", "A-1", "A0", "A1", "a3", "A7", "B2", "\xC9t", "Eu"}))
            << locale;
    }
}

protocol::DeviceRow row(std::string id, std::string ip = "10.99.0.11", std::string mac = "00-1A-2B-00-00-01")
{
    return {std::move(id), std::move(ip), "255.255.255.0", "10.99.0.1", std::move(mac)};
}

const discovery::SearchAdapter kEth0 = {
    .name = "eth0", .hostAddress = "10.99.0.1", .netmask = "255.255.255.0", .index = 2};
const discovery::SearchAdapter kEth1 = {
    .name = "eth1", .hostAddress = "10.98.0.1", .netmask = "255.255.255.0", .index = 3};

discovery::Answer answer(protocol::DeviceRow row, const discovery::SearchAdapter& adapter = kEth0)
{
    // Copied before the row is moved from in the next statement; taken afterwards, the sender
    // could be empty.
    std::string sender = row.ip;
    return {.row = std::move(row), .sender = std::move(sender), .adapter = adapter};
}

// No AnswerList is involved, so the conflicts stay empty even where rows share a MAC address. The
// tests of cleaning and quoting rely on that.
std::vector<discovery::Answer> answers(const std::vector<protocol::DeviceRow>& rows)
{
    std::vector<discovery::Answer> listed;
    for (const protocol::DeviceRow& each : rows)
        listed.push_back(answer(each));
    return listed;
}

// The answers as the core lists them, their conflicts found.
std::vector<discovery::Answer> listed(const std::vector<discovery::Answer>& taken)
{
    // The "C" locale keeps the listing order the same on machines with different locales.
    discovery::AnswerList list(protocol::CaptionOrder("C"), {});
    for (const discovery::Answer& each : taken)
        list.take(each);
    return list.answers();
}

TEST(SearchOutput, NetworkTextsAreCleanedInEveryFormat)
{
    // The escape character must come out as "?", so that a module's ID cannot steer the terminal,
    // and the Latin-1 letters as UTF-8.
    const auto rows = answers({row("A\"1,\x1b[2J", "10.99.0.11"), row("\xE9t\xE9", "10.99.0.12")});
    // Columns are padded by characters, not bytes: the first ID shows 8 characters and 2 blanks,
    // the second 3 characters and 7 blanks, though its UTF-8 form takes 5 bytes. A row without
    // conflicts ends right after the adapter, with no trailing blanks.
    EXPECT_EQ(discovery::searchTable(rows),
              "ID        IP          MASK           GATEWAY    MAC                ADAPTER  CONFLICTS\n"
              "A\"1,?[2J  10.99.0.11  255.255.255.0  10.99.0.1  00-1A-2B-00-00-01  eth0\n"
              "\xC3\xA9t\xC3\xA9       10.99.0.12  255.255.255.0  10.99.0.1  00-1A-2B-00-00-01  eth0\n");
    // The comma and the quote force the first cell into quotes, with the inner quote doubled. The
    // empty last cell still gets its comma.
    EXPECT_EQ(discovery::searchCsv(rows),
              "id,ip,mask,gateway,mac,adapter,conflicts\n"
              "\"A\"\"1,?[2J\",10.99.0.11,255.255.255.0,10.99.0.1,00-1A-2B-00-00-01,eth0,\n"
              "\xC3\xA9t\xC3\xA9,10.99.0.12,255.255.255.0,10.99.0.1,00-1A-2B-00-00-01,eth0,\n");
    EXPECT_EQ(
        discovery::searchJson({rows[0]}),
        "[\n  {\"id\": \"A\\\"1,?[2J\", \"ip\": \"10.99.0.11\", \"mask\": \"255.255.255.0\", "
        "\"gateway\": \"10.99.0.1\", \"mac\": \"00-1A-2B-00-00-01\", \"adapter\": \"eth0\", \"conflicts\": []}\n]\n");
}

TEST(SearchOutput, CsvCellsOpenAsTextInASpreadsheet)
{
    struct Case {
        std::string id, mac, line;
    };
    // A cell that starts with =, +, - or @ gets a leading apostrophe, so a spreadsheet shows it as
    // text instead of running a formula. A dash further inside, as in a normal MAC, changes
    // nothing. Where a cell also needs CSV quotes, the apostrophe goes inside them.
    const std::vector<Case> cases = {
        {"MOD-01", "00-1A-2B-00-00-01", "MOD-01,10.99.0.11,255.255.255.0,10.99.0.1,00-1A-2B-00-00-01"},
        {"=1+2", "00-1A-2B-00-00-01", "'=1+2,10.99.0.11,255.255.255.0,10.99.0.1,00-1A-2B-00-00-01"},
        {"+cmd", "@SUM(A1:A9)", "'+cmd,10.99.0.11,255.255.255.0,10.99.0.1,'@SUM(A1:A9)"},
        {"-5V", "--report=/etc/motd", "'-5V,10.99.0.11,255.255.255.0,10.99.0.1,'--report=/etc/motd"},
        {"=HYPERLINK(\"x\",\"y\")", "=cmd|' /C calc'!A0",
         "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\",10.99.0.11,255.255.255.0,10.99.0.1,'=cmd|' /C calc'!A0"},
        {"A,B", "00-1A-2B-00-00-01", "\"A,B\",10.99.0.11,255.255.255.0,10.99.0.1,00-1A-2B-00-00-01"},
        // Control characters never reach a cell: they are shown as "?".
        {"\tX", "\r=1", "?X,10.99.0.11,255.255.255.0,10.99.0.1,?=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(discovery::searchCsv(answers({row(c.id, "10.99.0.11", c.mac)})),
                  "id,ip,mask,gateway,mac,adapter,conflicts\n" + c.line + ",eth0,\n")
            << c.id;
}

// Each format says which adapter a module answered on and what conflicts it has, as the core finds them.
TEST(SearchOutput, AdapterAndConflictsInEveryFormat)
{
    struct Case {
        std::string what;
        std::vector<discovery::Answer> taken;
        std::string table, csv, json; // of the first answer listed
    };
    const auto gatewayElsewhere = [](std::string id) {
        protocol::DeviceRow module = row(std::move(id), "10.98.0.17", "00-1A-2B-00-01-07");
        module.gateway = "10.97.0.1";
        return module;
    };
    const std::vector<Case> cases = {
        {"outside its adapter's subnet",
         {answer(row("A1"), kEth1)},
         "A1  10.99.0.11  255.255.255.0  10.99.0.1  00-1A-2B-00-00-01  eth1  ! outside-subnet",
         "A1,10.99.0.11,255.255.255.0,10.99.0.1,00-1A-2B-00-00-01,eth1,outside-subnet",
         "[\"outside-subnet\"]"},
        {"clean",
         {answer(row("A1"))},
         "A1  10.99.0.11  255.255.255.0  10.99.0.1  00-1A-2B-00-00-01  eth0",
         "A1,10.99.0.11,255.255.255.0,10.99.0.1,00-1A-2B-00-00-01,eth0,",
         "[]"},
        {"one factory address",
         {answer(row("B1", "10.99.0.20", "00-1A-2B-00-00-02")), answer(row("B2", "10.99.0.20", "00-1A-2B-00-00-03"))},
         "B1  10.99.0.20  255.255.255.0  10.99.0.1  00-1A-2B-00-00-02  eth0  ! shared-ip",
         "B1,10.99.0.20,255.255.255.0,10.99.0.1,00-1A-2B-00-00-02,eth0,shared-ip",
         "[\"shared-ip\"]"},
        {"a clone on another adapter",
         {answer(row("C1", "10.99.0.30", "00:1a:2b:00:00:04")), answer(row("C2", "10.98.0.30", "001A2B000004"), kEth1)},
         "C1  10.99.0.30  255.255.255.0  10.99.0.1  00:1a:2b:00:00:04  eth0  ! shared-mac",
         "C1,10.99.0.30,255.255.255.0,10.99.0.1,00:1a:2b:00:00:04,eth0,shared-mac",
         "[\"shared-mac\"]"},
        {"two of its own and shared",
         {answer(gatewayElsewhere("G1")), answer(gatewayElsewhere("G2"), kEth1)},
         "G1  10.98.0.17  255.255.255.0  10.97.0.1  00-1A-2B-00-01-07  eth0  ! shared-ip, shared-mac, outside-subnet, "
         "gateway-outside-subnet",
         "G1,10.98.0.17,255.255.255.0,10.97.0.1,00-1A-2B-00-01-07,eth0,"
         "shared-ip;shared-mac;outside-subnet;gateway-outside-subnet",
         "[\"shared-ip\", \"shared-mac\", \"outside-subnet\", \"gateway-outside-subnet\"]"},
    };
    for (const Case& c : cases) {
        const std::vector<discovery::Answer> list = listed(c.taken);
        std::istringstream table(discovery::searchTable(list)), csv(discovery::searchCsv(list));
        std::string heading, first;
        std::getline(table, heading);
        std::getline(table, first);
        // The columns are as wide as their widest cell: the first line's blanks are squeezed.
        first = std::regex_replace(first, std::regex("  +"), "  ");
        EXPECT_EQ(first, c.table) << c.what;
        // Reads the CSV heading only to step over it; the next line is the first answer.
        std::getline(csv, heading);
        std::getline(csv, first);
        EXPECT_EQ(first, c.csv) << c.what;
        // The search runs from the adapter's name to the closing brace, so the conflicts must be
        // complete and the last field of the object.
        EXPECT_NE(discovery::searchJson(list).find("\"adapter\": \"" + list.front().adapter.name +
                                                   "\", \"conflicts\": " + c.json + "}"),
                  std::string::npos)
            << c.what << ": " << discovery::searchJson(list);
    }
}

TEST(TargetLookup, ATargetNamesOneAnswerThatItsCommandReachesAlone)
{
    // Sets the sender apart from the address the module reports, which the cloned and the
    // zero-padded answers below need.
    const auto sent = [](std::string id, std::string ip, std::string mac, std::string sender) {
        discovery::Answer made = answer(row(std::move(id), std::move(ip), std::move(mac)));
        made.sender = std::move(sender);
        return made;
    };
    const Answers found = {
        sent("A1", "10.99.0.11", "00-1A-2B-00-00-01", "10.99.0.11"),
        // Two modules on the factory address, told apart by their MACs.
        sent("B2", "192.168.1.1", "00-1A-2B-00-00-02", "192.168.1.1"),
        sent("C3", "192.168.1.1", "00-1a-2b-00-00-03", "192.168.1.1"),
        // A cloned module: the same texts from two addresses.
        sent("D4", "10.99.0.14", "00-1A-2B-00-00-04", "10.99.0.14"),
        sent("D4", "10.99.0.14", "00-1A-2B-00-00-04", "10.99.0.15"),
        sent("E5", "10.99.000.016", "00-1A-2B-00-00-05", "10.99.0.16"),
        sent("F6", "10.99.0.17", "00-1A-2B-00-00-07", "10.99.0.17"),
        sent("G7", "10.99.0.18", "00-1A-2B-00-00-07", "10.99.0.18"),
        sent("H8", "10.99.0.19", "FF-FF-FF-FF-FF-FF", "10.99.0.19"),
    };
    using discovery::TargetKey;
    struct Case {
        std::string target;
        TargetKey reachedBy;
        std::string found; // the ID, or the error's message
    };
    const std::vector<Case> cases = {
        {"00:1a:2b:00:00:01", TargetKey::Mac, "A1"},
        {"10.99.0.11", TargetKey::Ip, "A1"},
        {"001A2B000003", TargetKey::Mac, "C3"}, // named by its MAC: a shared IP does not matter
        {"192.168.1.1", TargetKey::Ip, "2 modules answer as 192.168.1.1"},
        {"192.168.1.1", TargetKey::Mac, "2 modules answer as 192.168.1.1"},      // which of them is not known
        {"00-1A-2B-00-00-02", TargetKey::Ip, "2 modules answer as 192.168.1.1"}, // its page is not its alone
        {"00-1A-2B-00-00-04", TargetKey::Mac, "2 modules answer as 00-1A-2B-00-00-04"},
        {"10.99.0.17", TargetKey::Mac, "2 modules answer as 00-1A-2B-00-00-07"}, // its update is not its alone
        {"10.99.0.19", TargetKey::Mac, "module 10.99.0.19 answered with no usable MAC address"},
        {"10.99.0.16", TargetKey::Ip, "E5"}, // a zero-padded reply is read as decimal
        {"10.99.00.016", TargetKey::Mac, "E5"},
        {"00-1A-2B-00-00-09", TargetKey::Mac, "no module 00-1A-2B-00-00-09 answered the search"},
    };
    // One field serves both results: a returned answer is compared by its ID, a thrown error by
    // its message. A case that expects an error but gets an answer therefore fails on the ID.
    for (const Case& c : cases) {
        try {
            EXPECT_EQ(requireTarget(found, c.target, c.reachedBy).row.caption, c.found) << c.target;
        } catch (const CliError& error) {
            EXPECT_EQ(error.what(), c.found) << c.target;
            EXPECT_EQ(error.code(), ExitCode::NoModule) << c.target;
        }
    }
    // A text that is no address at all is a usage error, unlike an address that nobody answered
    // as.
    try {
        requireTarget(found, "00-1A-2B-00-00", TargetKey::Mac);
        ADD_FAILURE() << "a text that is no address was taken";
    } catch (const CliError& error) {
        EXPECT_EQ(error.code(), ExitCode::Usage);
        EXPECT_STREQ(error.what(), "\"00-1A-2B-00-00\" is neither a MAC address nor an IPv4 address");
    }
}

TEST(PortHolder, NamesTheProcessThatHoldsAPort)
{
    transport::UdpSocket socket;
    // Port 0 lets the kernel pick a free port, so the test cannot collide with another program;
    // localPort() then tells which one it was.
    socket.bind("127.0.0.1", 0);
    const int port = socket.localPort();
    // Linux cuts a process name to 15 characters here, so the expected name is read from the
    // kernel and not from the program's file name.
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(udpPortHolder(port), name + " (pid " + std::to_string(::getpid()) + ")");
    EXPECT_EQ(bindFailureMessage(port, "127.0.0.1", transport::AddressInUseError()),
              "UDP port " + std::to_string(port) + " of 127.0.0.1 is in use by " + name + " (pid " +
                  std::to_string(::getpid()) + ")");
    // No bind is tried: the error is made by hand. Port 69 is below 1024, where Linux wants a
    // privilege, so the message must carry the command that grants it.
    EXPECT_NE(
        bindFailureMessage(69, "10.0.0.1", transport::SocketError(EACCES)).find("setcap cap_net_bind_service=+ep"),
        std::string::npos);
}

} // namespace
