// The pieces of zdv that need no network: the checks of what a user types, the
// output formats, the caption order, which answer a target names, and who holds a
// port.
#include "cli/Arguments.h"
#include "cli/CommandTable.h"
#include "cli/ExitCode.h"
#include "cli/Help.h"
#include "cli/PortHolder.h"
#include "cli/SearchOutput.h"
#include "cli/TargetLookup.h"
#include "protocol/CaptionOrder.h"
#include "protocol/DottedAddress.h"
#include "transport/NetworkErrors.h"
#include "transport/UdpSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace cli;

namespace
{

const Command& command(const std::string& name)
{
    const Command* found = findCommand(name);
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

TEST(Arguments, OptionsValuesAndMistakes)
{
    const Arguments given({"A", "--wait=3", "--firmware", "F", "--verbose", "B"}, command("update"));
    EXPECT_EQ(given.operands(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(given.seconds("--wait"), 3);
    EXPECT_EQ(given.seconds("--timeout"), 120); // the row's default
    EXPECT_EQ(given.value("--firmware"), "F");
    EXPECT_TRUE(given.has("--verbose"));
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
    for (const Mistake& mistake : mistakes) {
        try {
            Arguments(mistake.args, command(mistake.command));
            ADD_FAILURE() << mistake.message;
        } catch (const CliError& error) {
            EXPECT_EQ(error.code(), ExitCode::Usage);
            EXPECT_EQ(error.what(), mistake.message);
        }
    }
    const Arguments search({"--wait", "soon", "--format", "xml"}, command("search"));
    EXPECT_THROW(search.seconds("--wait"), CliError);
    EXPECT_THROW(search.choice("--format"), CliError);
    EXPECT_THROW(Arguments({"--wait", "-1"}, command("search")).seconds("--wait"), CliError);
    EXPECT_THROW(Arguments({"--wait", "3601"}, command("search")).seconds("--wait"), CliError);
    // An option the command's row does not have is a slip in zdv, not the user's.
    EXPECT_THROW(search.has("--json"), std::logic_error);
}

TEST(Arguments, EverythingAfterTheDoubleDashIsATarget)
{
    // A MAC field forged as "--report=/etc/motd" fits the module's 20 bytes.
    const Arguments given({"--firmware", "F", "--", "--report=/etc/motd", "-x", "--"}, command("update"));
    EXPECT_EQ(given.operands(), (std::vector<std::string>{"--report=/etc/motd", "-x", "--"}));
    EXPECT_FALSE(given.has("--report"));
}

TEST(CommandTable, AnOptionWithoutHelpTextIsTold)
{
    EXPECT_EQ(tableProblems(commands()), std::vector<std::string>{});
    std::vector<Command> table = commands();
    table[1].options.push_back({.name = "--new", .kind = ValueKind::Flag});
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
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 79U) << line;
}

TEST(CaptionOrder, EnglishWhereTheLocaleHasNoCollation)
{
    for (const std::string locale : {"", "C", "POSIX", "C.UTF-8", "xx_NOWHERE"}) {
        const protocol::CaptionOrder order(locale);
        std::vector<std::string> captions = {"B2", "a3", "", "A7", "A0", "\xC9t", "Eu", "A-1", "A1"};
        std::stable_sort(captions.begin(), captions.end(),
                         [&](const std::string& a, const std::string& b) { return order.less(a, b); });
        EXPECT_EQ(captions, (std::vector<std::string>{"", "A-1", "A0", "A1", "a3", "A7", "B2", "\xC9t", "Eu"}))
            << locale;
    }
}

protocol::DeviceRow row(std::string id, std::string ip = "10.99.0.11", std::string mac = "00-1A-2B-00-00-01")
{
    return {std::move(id), std::move(ip), "255.255.255.0", "10.99.0.1", std::move(mac)};
}

TEST(SearchOutput, NetworkTextsAreCleanedInEveryFormat)
{
    const std::vector<protocol::DeviceRow> rows = {row("A\"1,\x1b[2J", "10.99.0.11"), row("\xE9t\xE9", "10.99.0.12")};
    EXPECT_EQ(searchTable(rows), "ID        IP          MASK           GATEWAY    MAC\n"
                                 "A\"1,?[2J  10.99.0.11  255.255.255.0  10.99.0.1  00-1A-2B-00-00-01\n"
                                 "\xC3\xA9t\xC3\xA9       10.99.0.12  255.255.255.0  10.99.0.1  00-1A-2B-00-00-01\n");
    EXPECT_EQ(searchCsv(rows), "id,ip,mask,gateway,mac\n"
                               "\"A\"\"1,?[2J\",10.99.0.11,255.255.255.0,10.99.0.1,00-1A-2B-00-00-01\n"
                               "\xC3\xA9t\xC3\xA9,10.99.0.12,255.255.255.0,10.99.0.1,00-1A-2B-00-00-01\n");
    EXPECT_EQ(searchJson({rows[0]}),
              "[\n  {\"id\": \"A\\\"1,?[2J\", \"ip\": \"10.99.0.11\", \"mask\": \"255.255.255.0\", "
              "\"gateway\": \"10.99.0.1\", \"mac\": \"00-1A-2B-00-00-01\"}\n]\n");
}

TEST(SearchOutput, CsvCellsOpenAsTextInASpreadsheet)
{
    struct Case {
        std::string id, mac, line;
    };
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
        EXPECT_EQ(searchCsv({row(c.id, "10.99.0.11", c.mac)}), "id,ip,mask,gateway,mac\n" + c.line + "\n") << c.id;
}

TEST(TargetLookup, ATargetNamesOneAnswerThatItsCommandReachesAlone)
{
    const auto answer = [](std::string id, std::string ip, std::string mac, std::string sender) {
        return Answer{row(std::move(id), std::move(ip), std::move(mac)), std::move(sender)};
    };
    const Answers answers = {
        answer("A1", "10.99.0.11", "00-1A-2B-00-00-01", "10.99.0.11"),
        // Two modules on the factory address, told apart by their MACs.
        answer("B2", "192.168.1.1", "00-1A-2B-00-00-02", "192.168.1.1"),
        answer("C3", "192.168.1.1", "00-1a-2b-00-00-03", "192.168.1.1"),
        // A cloned module: the same texts from two addresses.
        answer("D4", "10.99.0.14", "00-1A-2B-00-00-04", "10.99.0.14"),
        answer("D4", "10.99.0.14", "00-1A-2B-00-00-04", "10.99.0.15"),
        answer("E5", "10.99.000.016", "00-1A-2B-00-00-05", "10.99.0.16"),
        answer("F6", "10.99.0.17", "00-1A-2B-00-00-07", "10.99.0.17"),
        answer("G7", "10.99.0.18", "00-1A-2B-00-00-07", "10.99.0.18"),
        answer("H8", "10.99.0.19", "FF-FF-FF-FF-FF-FF", "10.99.0.19"),
    };
    struct Case {
        std::string target;
        std::optional<ModuleKey> reachedBy; // what the command checks beyond the target
        std::string found;                  // the ID, or the error's message
    };
    const std::vector<Case> cases = {
        {"00:1a:2b:00:00:01", {}, "A1"},
        {"10.99.0.11", {}, "A1"},
        {"001A2B000003", ModuleKey::Mac, "C3"}, // named by its MAC: a shared IP does not matter
        {"192.168.1.1", {}, "2 modules answer as 192.168.1.1"},
        {"00-1A-2B-00-00-02", ModuleKey::Ip, "2 modules answer as 192.168.1.1"}, // its page is not its alone
        {"00-1A-2B-00-00-04", {}, "2 modules answer as 00-1A-2B-00-00-04"},
        {"10.99.0.17", ModuleKey::Mac, "2 modules answer as 00-1A-2B-00-00-07"}, // its update is not its alone
        {"10.99.0.19", ModuleKey::Mac, "module 10.99.0.19 answered with no usable MAC address"},
        {"10.99.0.16", ModuleKey::Ip, "E5"}, // a zero-padded reply is read as decimal
        {"10.99.00.016", {}, "E5"},
        {"00-1A-2B-00-00-09", {}, "no module 00-1A-2B-00-00-09 answered the search"},
    };
    for (const Case& c : cases) {
        try {
            const Answer& found = findTarget(answers, c.target);
            if (c.reachedBy)
                requireReachable(answers, found, *c.reachedBy);
            EXPECT_EQ(found.row.caption, c.found) << c.target;
        } catch (const CliError& error) {
            EXPECT_EQ(error.what(), c.found) << c.target;
            EXPECT_EQ(error.code(), ExitCode::NoModule) << c.target;
        }
    }
}

TEST(PortHolder, NamesTheProcessThatHoldsAPort)
{
    transport::UdpSocket socket;
    socket.bind("127.0.0.1", 0);
    const int port = socket.localPort();
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(udpPortHolder(port), name + " (pid " + std::to_string(::getpid()) + ")");
    EXPECT_EQ(bindFailureMessage(port, "127.0.0.1", transport::AddressInUseError()),
              "UDP port " + std::to_string(port) + " of 127.0.0.1 is in use by " + name + " (pid " +
                  std::to_string(::getpid()) + ")");
    EXPECT_NE(
        bindFailureMessage(69, "10.0.0.1", transport::SocketError(EACCES)).find("setcap cap_net_bind_service=+ep"),
        std::string::npos);
}

} // namespace
