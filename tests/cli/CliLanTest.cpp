// zdv as users run it, in a virtual LAN of simulated modules: what a search
// prints and which IDs it keeps, an IP setup and its check, updates of many
// modules at once with the report's proof of what each received, Ctrl+C, the
// bad-input table, targets that more than one module answers as, forged replies,
// hosts that are no module asking for a module's files, a module that moves,
// zero-padded addresses and the default adapter.
#include "HostileHost.h"
#include "ModsimProcess.h"
#include "TftpTestSupport.h"
#include "VirtualLan.h"
#include "ZdvProcess.h"
#include "discovery/AnswerFormats.h"
#include "protocol/DiscoveryReply.h"
#include "protocol/Ports.h"
#include "transport/UdpSocket.h"
#include "update/Sha256.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace
{

// Runs zdv as a child process inside a virtual LAN and checks its exit status, its output, the
// JSON report and what the simulated modules logged. The fixture must have its LAN before modules
// start, because they run in the LAN's namespaces. runZdv waits for a run to end, while ZdvProcess
// lets a test act in the middle of one. Firmware goes with the same bytes into the served folder
// and into the modules' expected one, so a simulator can tell whether what it fetched is intact.
// The names below are the six behind each "6/6 files" line.
const std::vector<std::string> kAllFiles = {"Image",       "Firmware.img",    "burnin.bin",
                                            "armboot.bin", "cod_control.dat", "device_OK"};

// The last byte is the module number in two upper-case hex digits: module 10 gives
// 00-1A-2B-00-00-0A. Numbers up to 255 keep the form of a MAC address.
std::string macOf(int module)
{
    char text[24];
    std::snprintf(text, sizeof text, "00-1A-2B-00-00-%02X", module);
    return text;
}

std::string sha256Of(const std::string& bytes)
{
    update::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.hexDigest();
}

// A SHA256SUMS of a folder's files as sha256sum writes it.
std::string sha256Sums(const std::filesystem::path& folder, const std::vector<std::string>& names)
{
    std::string text;
    // Digest, two blanks, name. The caller chooses the names, so leaving one out makes a list that
    // does not cover the whole folder.
    for (const std::string& name : names)
        text += sha256Of(tftptest::readFile(folder / name)) + "  " + name + "\n";
    return text;
}

// A discovery reply sent to the host every 100 ms (for at most 30 s) from an
// address of the LAN, asked for or not: a module that takes no command, or a forger.
class RepeatedReply
{
  public:
    // The datagram is built on the calling thread and kept in the lambda with copies of both
    // names, so the thread needs none of the arguments once the constructor returns.
    RepeatedReply(const std::string& nameSpace, const std::string& address, const protocol::ReplyFields& fields)
        : m_thread([this, nameSpace, address, datagram = protocol::buildDiscoveryReply(fields)] {
              // An exception that left a thread's function would end the whole test program, so it
              // is turned into a failure of the current test.
              try {
                  // Entered on this thread, because on Linux a network namespace belongs to the
                  // thread. It must come before the socket, which stays in the namespace it was
                  // created in.
                  NamespaceScope inside(nameSpace);
                  transport::UdpSocket socket;
                  // Binding sets the source address that zdv sees as the sender; port 0 takes any
                  // free port.
                  socket.bind(address, 0);
                  for (int sent = 0; sent < 300 && !m_stop; ++sent) {
                      socket.sendTo(VirtualLan::hostAddress(), protocol::kReplyPort, datagram.data(), datagram.size());
                      std::this_thread::sleep_for(100ms);
                  }
              } catch (const std::exception& failure) {
                  ADD_FAILURE() << "replying from " << address << ": " << failure.what();
              }
          })
    {
    }
    // The flag is set before the join; without it the join could wait out the full 30 s. The
    // thread looks at it between sends, so stopping takes about 100 ms at most.
    ~RepeatedReply()
    {
        m_stop = true;
        m_thread.join();
    }
    // The thread holds this object's address for m_stop, so a copy could not take it over.
    RepeatedReply(const RepeatedReply&) = delete;
    RepeatedReply& operator=(const RepeatedReply&) = delete;

  private:
    // Declared before m_thread, so it is initialised by the time the thread starts and reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A test first makes a LAN, then starts modules in it; putFirmware needs no LAN and may come at
// any time. Modules started later join the same LAN, and references to them stay good until
// m_modules is cleared.
class CliLan : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Skipping in SetUp also skips the test's body, so machines that cannot build virtual LANs
        // report a skip rather than a failure.
        if (const auto why = VirtualLan::unavailableReason())
            GTEST_SKIP() << *why;
        m_served = std::make_unique<tftptest::TempDir>();
        m_expected = std::make_unique<tftptest::TempDir>();
    }

    void makeLan(int modules, VirtualLan::FirstAdapter first = VirtualLan::FirstAdapter::Lan)
    {
        m_lan = std::make_unique<VirtualLan>(modules, VirtualLan::HostRoute::DefaultOnLan, first);
    }
    // A second LAN on the host's eth1 (10.98.0.1), of modules LAN2-01.. (MAC 00-1A-2B-00-01-II) at 10.98.0.11..
    void makeTwoLans(int first, int second)
    {
        m_lan = std::make_unique<VirtualLan>(first, VirtualLan::SecondLan{second});
    }
    std::string host() const { return m_lan->hostNamespace(); }

    // The same files in the folder zdv serves and in the modules' folder of expected copies.
    void putFirmware(const std::vector<std::string>& names)
    {
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Size and seed both depend on the position, so one file served in place of another is
            // noticed. With the full list, Image has 30000 bytes and device_OK 30000 + 5 * 7777 =
            // 68885.
            const std::string bytes = tftptest::patternBytes(30000 + i * 7777, static_cast<std::uint32_t>(i + 7));
            tftptest::writeFile(*m_served / names[i], bytes);
            tftptest::writeFile(*m_expected / names[i], bytes);
        }
    }

    ModsimProcess& startSecondLanModules(int count)
    {
        // The placeholders are filled in per module: the first becomes LAN2-01 with MAC
        // 00-1A-2B-00-01-01.
        return startModules(count, {"--second-lan", "--id", "LAN2-{ii}", "--mac", "00-1A-2B-00-01-{x}"});
    }

    ModsimProcess& startModules(int count, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--lan",      m_lan->name(),
                                         "--count",    std::to_string(count),
                                         "--firmware", m_expected->path().string(),
                                         "--blksize",  "1428",
                                         "--flash-ms", "200"};
        // Extra options come after the defaults, so a repeated one such as "--flash-ms 60000"
        // replaces the 200 above.
        args.insert(args.end(), extra.begin(), extra.end());
        // The text to wait for follows the simulator's plural: "1 module ready" but "3 modules
        // ready".
        return launch(MODSIM_PATH, args, std::to_string(count) + " module" + (count > 1 ? "s" : "") + " ready");
    }

    // One module of its own in the namespace of module `index`, with options the others do not have.
    ModsimProcess& startModule(int index, const std::string& firmware, std::vector<std::string> extra)
    {
        // Each call is a process of its own, so its options touch no other module. The namespace
        // fixes the address that packets really come from, while "--ip" is just what the module
        // reports.
        std::vector<std::string> args = {"ip",
                                         "netns",
                                         "exec",
                                         m_lan->moduleNamespace(index),
                                         MODSIM_PATH,
                                         "--bind",
                                         "0.0.0.0",
                                         "--ip",
                                         VirtualLan::moduleAddress(index),
                                         "--mac",
                                         macOf(index),
                                         "--id",
                                         "MOD-0" + std::to_string(index),
                                         "--firmware",
                                         firmware,
                                         "--flash-ms",
                                         "200"};
        args.insert(args.end(), extra.begin(), extra.end());
        // env looks "ip" up in the PATH, so its folder need not be known here.
        return launch("/usr/bin/env", args, "1 module ready");
    }

    // Returns once the simulator says it is ready, so that a search started next cannot run ahead
    // of it. A simulator that never gets there is recorded as a failure along with its output.
    ModsimProcess& launch(const std::string& program, const std::vector<std::string>& args, const std::string& ready)
    {
        m_modules.push_back(std::make_unique<ModsimProcess>(program, args));
        EXPECT_TRUE(m_modules.back()->waitFor(ready)) << m_modules.back()->output();
        // The vector holds pointers, so this reference survives later launches that make the
        // vector grow.
        return *m_modules.back();
    }

    // Takes in what the simulators logged until text is there.
    bool modulesLogged(ModsimProcess& modules, const std::string& text) { return modules.waitFor(text, 30s); }

    std::string servedFolder() const { return m_served->path().string(); }
    std::string reportPath() const { return *m_served / "report.json"; }

    // Members are destroyed in reverse order: the simulators stop first, then the folders go, and
    // the LAN they ran in goes last.
    std::unique_ptr<VirtualLan> m_lan;
    std::unique_ptr<tftptest::TempDir> m_served;
    std::unique_ptr<tftptest::TempDir> m_expected;
    std::vector<std::unique_ptr<ModsimProcess>> m_modules;
};

// The report line of one module (the modules are one per line).
std::string moduleLine(const std::string& report, const std::string& mac)
{
    // Returns an empty string if no line has this MAC, so a later search for an expected text in
    // it fails and prints an empty line.
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line))
        if (line.find("\"mac\": \"" + mac + "\"") != std::string::npos)
            return line;
    return {};
}

TEST_F(CliLan, SearchJsonEqualsTheSimulatedModules)
{
    makeLan(3);
    startModules(3);
    const ZdvResult search = runZdv(host(), {"search", "--format", "json", "--wait", "1"});
    EXPECT_EQ(search.status, 0) << search.err;
    std::string expected = "[\n";
    // The whole document is compared, so the field order, the blanks and the comma after each
    // module but the last all count.
    for (int module = 1; module <= 3; ++module)
        expected += "  {\"id\": \"MOD-0" + std::to_string(module) + "\", \"ip\": \"" +
                    VirtualLan::moduleAddress(module) +
                    "\", \"mask\": \"255.255.255.0\", \"gateway\": \"10.99.0.1\", \"mac\": \"" + macOf(module) +
                    "\", \"adapter\": \"eth0\", \"conflicts\": []}" + (module < 3 ? ",\n" : "\n");
    EXPECT_EQ(search.out, expected + "]\n");
    EXPECT_EQ(search.err, "");
}

// The modules of the LAN whose MAC address a search's output names, in their order.
std::vector<int> modulesListed(const std::string& output, int modules)
{
    std::vector<int> listed;
    // The MAC is written the same way in the table, the CSV and the JSON, so one check serves all
    // three formats.
    for (int module = 1; module <= modules; ++module)
        if (output.find(macOf(module)) != std::string::npos)
            listed.push_back(module);
    return listed;
}

TEST_F(CliLan, SearchIdListsOnlyTheModulesWhoseShownIdMatches)
{
    makeLan(4);
    startModules(3);
    // The ID is given as a Latin-1 byte, as a module sends it, and overrides the default MOD-04.
    // The patterns below have to match its UTF-8 form.
    startModule(4, m_expected->path().string(), {"--id", "\xC9TAGE-4"}); // shown as UTF-8 "ÉTAGE-4"
    struct Case {
        std::vector<std::string> options;
        std::vector<int> listed;
    };
    const std::vector<Case> cases = {
        {{"--id", "MOD-0*"}, {1, 2, 3}},
        {{"--id", "MOD-0[13]", "--format", "csv"}, {1, 3}},
        {{"--id", "\xC3\x89TAGE-*"}, {4}},
        // "?" stands for one character as shown, a Latin-1 letter too.
        {{"--id", "?TAGE-?", "--format", "json"}, {4}},
    };
    // options[1] is the pattern, which labels a failing case.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"search", "--wait", "1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ZdvResult search = runZdv(host(), args);
        EXPECT_EQ(search.status, 0) << c.options[1] << ": " << search.err;
        EXPECT_EQ(modulesListed(search.out, 4), c.listed) << c.options[1] << ": " << search.out;
        EXPECT_EQ(search.err, "");
    }
    // None matching is told as no module answering is: the empty list, exit status 3.
    const ZdvResult none = runZdv(host(), {"search", "--wait", "1", "--id", "mod-0*", "--format", "json"});
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.out, discovery::searchJson({}));
    EXPECT_EQ(none.err, "zdv: 4 modules answered, none with an ID matching \"mod-0*\"\n");
}

TEST_F(CliLan, SetIpIsVerifiedByTheModulesNewReplyAndPageFollowsIt)
{
    makeLan(2);
    startModules(2);
    const ZdvResult setIp = runZdv(host(), {"set-ip", "00:1a:2b:00:00:02", "--ip", "10.99.0.42", "--gateway",
                                            "10.99.0.254", "--id", "RENAMED", "--wait", "2"});
    EXPECT_EQ(setIp.status, 0) << setIp.err;
    EXPECT_NE(setIp.out.find("RENAMED  10.99.0.42  255.255.255.0  10.99.0.254  00-1A-2B-00-00-02"), std::string::npos)
        << setIp.out;
    // The lookup goes by MAC, so the page's address comes from a fresh reply and shows that the
    // module really moved.
    const ZdvResult page = runZdv(host(), {"page", "00-1A-2B-00-00-02", "--wait", "2"});
    EXPECT_EQ(page.out, "http://10.99.0.42/\n") << page.err;
    // Module 1 heard the same LAN traffic and must have kept its settings.
    const ZdvResult search = runZdv(host(), {"search", "--format", "csv", "--wait", "2"});
    EXPECT_EQ(search.out, "id,ip,mask,gateway,mac,adapter,conflicts\n"
                          "MOD-01,10.99.0.11,255.255.255.0,10.99.0.1,00-1A-2B-00-00-01,eth0,\n"
                          "RENAMED,10.99.0.42,255.255.255.0,10.99.0.254,00-1A-2B-00-00-02,eth0,\n");
}

TEST_F(CliLan, UpdatesTenModulesAtOnceAndProvesWhatEachReceived)
{
    makeLan(10);
    putFirmware(kAllFiles);
    // This list is what lets the report say folder_verified further down.
    tftptest::writeFile(*m_served / "SHA256SUMS", sha256Sums(m_served->path(), kAllFiles));
    ModsimProcess& modules = startModules(10);
    std::vector<std::string> args = {"update",     "--firmware", servedFolder(), "--report",
                                     reportPath(), "--timeout",  "30",           "--"};
    for (int module = 1; module <= 10; ++module)
        args.push_back(module % 2 ? macOf(module) : VirtualLan::moduleAddress(module)); // by MAC or by IP
    // Odd modules are named by MAC and even ones by IP, so one run resolves both kinds of target.
    const ZdvResult update = runZdv(host(), args);
    EXPECT_EQ(update.status, 0) << update.err;

    // One process simulates all ten modules and marks its lines [m1] to [m10]. This is the
    // receiving side's word; the report below is zdv's.
    for (int module = 1; module <= 10; ++module)
        EXPECT_TRUE(modulesLogged(modules, "[m" + std::to_string(module) + "] update run: 6/6 files received intact"))
            << modules.output();
    const std::string report = tftptest::readFile(reportPath());
    EXPECT_NE(report.find("{\"result\": \"success\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"folder_verified\": true"), std::string::npos) << report;
    for (int module = 1; module <= 10; ++module) {
        const std::string line = moduleLine(report, macOf(module));
        EXPECT_NE(line.find("\"outcome\": \"ok\""), std::string::npos) << line;
        for (const std::string& name : kAllFiles) {
            const std::string bytes = tftptest::readFile(*m_served / name);
            // [^}]* cannot cross a closing brace, so the outcome must belong to the same file's
            // object and not to a later one. The port is free, the address is not, and 1428 is the
            // block size the simulators were started with.
            const std::regex served("\"name\": \"" + name + "\", \"peer\": \"" + VirtualLan::moduleAddress(module) +
                                    ":[0-9]+\", \"bytes\": " + std::to_string(bytes.size()) +
                                    ", \"size\": [0-9]+, \"sha256\": \"" + sha256Of(bytes) +
                                    "\", \"block_size\": 1428, [^}]*\"outcome\": \"complete\"");
            EXPECT_TRUE(std::regex_search(line, served)) << name << " in " << line;
        }
    }
    // Standard output holds one line per module and nothing else.
    EXPECT_EQ(std::count(update.out.begin(), update.out.end(), '\n'), 10) << update.out;
}

TEST_F(CliLan, RepeatedRequestsAndOnePortForEveryFileLoseNoCompletionAmongTenModules)
{
    makeLan(10);
    putFirmware(kAllFiles);
    // The first entry is one process with modules 1 to 4 in their usual behaviour; each later
    // entry is a process with a single module.
    std::vector<ModsimProcess*> modules = {&startModules(4)};
    const std::vector<std::vector<std::string>> behaviours = {
        {"--duplicate-requests"},
        {"--same-port"},
        {"--same-port", "--no-final-ack"},
        {"--duplicate-requests", "--same-port", "--no-final-ack"},
        {"--no-final-ack"},
        {"--duplicate-requests", "--same-port"},
    };
    const std::string firmware = m_expected->path().string();
    // behaviours[0] goes to module 5 and behaviours[5] to module 10; the check of the report below
    // undoes the same shift.
    for (std::size_t i = 0; i < behaviours.size(); ++i)
        modules.push_back(&startModule(static_cast<int>(i) + 5, firmware, behaviours[i]));
    std::vector<std::string> args = {"update",    "--firmware", servedFolder(), "--report", reportPath(),
                                     "--timeout", "30"};
    for (int module = 1; module <= 10; ++module)
        args.push_back(macOf(module));
    const ZdvResult update = runZdv(host(), args);
    EXPECT_EQ(update.status, 0) << update.err;

    for (ModsimProcess* group : modules)
        EXPECT_TRUE(modulesLogged(*group, group == modules[0] ? "[m4] update run: 6/6 files received intact"
                                                              : "update run: 6/6 files received intact"))
            << group->output();
    const std::string report = tftptest::readFile(reportPath());
    for (int module = 1; module <= 10; ++module) {
        const std::string line = moduleLine(report, macOf(module));
        // Module 5 gives index 0. Modules 1 to 4 have no special behaviour, so their list is empty
        // and their transfers count as acknowledged.
        const std::vector<std::string> behaviour = module > 4 ? behaviours[module - 5] : std::vector<std::string>{};
        SCOPED_TRACE(testing::PrintToString(behaviour));
        EXPECT_NE(line.find("\"outcome\": \"ok\""), std::string::npos) << line;
        // Every file once, complete, with what was sent; acknowledged exactly where the final ACK came.
        const bool acknowledged = std::find(behaviour.begin(), behaviour.end(), "--no-final-ack") == behaviour.end();
        for (const std::string& name : kAllFiles) {
            const std::string bytes = tftptest::readFile(*m_served / name);
            // The pattern ends at the object's brace, so "acknowledged" has to be its last field.
            // A missing final ACK changes that field alone; the outcome stays "complete".
            const std::regex served(
                "\"name\": \"" + name + "\", [^}]*\"sha256\": \"" + sha256Of(bytes) +
                "\", [^}]*\"outcome\": \"complete\", \"acknowledged\": " + (acknowledged ? "true" : "false") + "\\}");
            EXPECT_TRUE(std::regex_search(line, served)) << name << " in " << line;
        }
        const auto count = [&](const std::string& text) {
            std::size_t found = 0;
            for (auto at = line.find(text); at != std::string::npos; at = line.find(text, at + 1))
                ++found;
            return found;
        };
        // A repeated request that opened a transfer of its own would add an entry to the report,
        // so six names mean one transfer per file.
        EXPECT_EQ(count("\"name\": "), kAllFiles.size()) << line;
    }
}

TEST_F(CliLan, AModuleFetchingFromAnotherAddressIsFollowedAndOneFetchingInALoopFails)
{
    makeLan(2);
    putFirmware(kAllFiles);
    const std::string firmware = m_expected->path().string();
    // Module 1 says it is 10.99.0.51, its boot loader fetches from 10.99.0.11.
    ModsimProcess& elsewhere = startModule(1, firmware, {"--ip", "10.99.0.51"});
    const ZdvResult update = runZdv(host(), {"update", macOf(1), "--firmware", servedFolder(), "--report", reportPath(),
                                             "--timeout", "30", "--wait", "1"});
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_TRUE(modulesLogged(elsewhere, "update run: 6/6 files received intact")) << elsewhere.output();
    const std::string line = moduleLine(tftptest::readFile(reportPath()), macOf(1));
    EXPECT_NE(line.find("\"outcome\": \"ok\""), std::string::npos) << line;
    // Only the address that differs from the reported one is listed, which shows how the requests
    // were matched although the module claimed 10.99.0.51.
    EXPECT_NE(line.find("\"fetched_from\": [\"10.99.0.11\"]"), std::string::npos) << line;

    // Module 2 stays flashing "Image"; from its address "Image" is asked for again and again.
    startModule(2, firmware, {"--flash-ms", "60000"});
    ZdvProcess looping(host(), {"update", macOf(2), "--firmware", servedFolder(), "--report", reportPath(), "--wait",
                                "1", "--verbose"});
    // The module's own fetch must be over before curl starts, so that it counts as the first of
    // the five.
    ASSERT_TRUE(looping.waitForError("Image sent", 20s)) << looping.err();
    // Four more fetches from the module's address make 1 + 4 = 5, the count in the expected
    // message.
    for (int fetch = 0; fetch < 4; ++fetch)
        tftptest::runProgram({"ip", "netns", "exec", m_lan->moduleNamespace(2), "curl", "-s", "--max-time", "20", "-o",
                              "/dev/null", "tftp://" + VirtualLan::hostAddress() + "/Image"});
    // The loop has to be what ends the run: these 20 s are far shorter than the default timeout of
    // 120 s. Status 1 tells that a module failed.
    EXPECT_EQ(looping.wait(20s), 1) << looping.err();
    EXPECT_NE(
        looping.out().find(macOf(2) + "  10.99.0.12  MOD-02  Image asked for 5 times: the module fetches it in a loop"),
        std::string::npos)
        << looping.out();
    // "--verbose" adds the debug line at the moment of failure; the line above it in this test is
    // the final result on standard output.
    EXPECT_NE(looping.err().find("zdv: debug: MOD-02 (10.99.0.12) failed: Image asked for 5 times"), std::string::npos)
        << looping.err();
}

// A module known by its MAC address: a host that is no module asking for its
// files, and a module that moves to another address mid-run.

// zdv updates two modules, one of which never fetches, while a third node fetches
// a stage file and the end marker: it is not the silent module.
TEST_F(CliLan, AStrangersFetchesAreNotASilentModules)
{
    makeLan(3);
    putFirmware(kAllFiles);
    ModsimProcess& fetching = startModules(1);
    startModule(2, "", {}); // takes the command, fetches nothing
    // The silent module can only fail by running into its timeout, so 5 s keeps the test short.
    ZdvProcess update(host(), {"update", macOf(1), macOf(2), "--firmware", servedFolder(), "--report", reportPath(),
                               "--timeout", "5", "--wait", "1"});
    // "Image sent" proves that the server is open; a fetch made earlier would find no server.
    ASSERT_TRUE(update.waitForError("Image sent", 20s)) << update.err();
    // The end marker is the dangerous one: credited to module 2, it would make a module that
    // fetched nothing look finished.
    for (const std::string name : {"burnin.bin", "device_OK"})
        tftptest::runProgram({"ip", "netns", "exec", m_lan->moduleNamespace(3), "curl", "-s", "--max-time", "20", "-o",
                              "/dev/null", "tftp://" + VirtualLan::hostAddress() + "/" + name});
    EXPECT_EQ(update.wait(120s), 1) << update.err();
    EXPECT_TRUE(modulesLogged(fetching, "[m1] update run: 6/6 files received intact")) << fetching.output();
    const std::string report = tftptest::readFile(reportPath());
    EXPECT_NE(moduleLine(report, macOf(1)).find("\"outcome\": \"ok\""), std::string::npos) << report;
    const std::string silent = moduleLine(report, macOf(2));
    EXPECT_NE(silent.find("\"outcome\": \"failed\""), std::string::npos) << silent;
    // The third node's address must not appear anywhere in the silent module's line, not even as a
    // place it fetched from.
    EXPECT_EQ(silent.find(VirtualLan::moduleAddress(3)), std::string::npos) << silent;
    EXPECT_EQ(update.out().find(macOf(2) + "  10.99.0.12  MOD-02  ok"), std::string::npos) << update.out();
}

// A host asks for "Image" over and over from before the port opens: its requests
// count toward no module's limit, and the module's run ends well.
TEST_F(CliLan, AHostAskingForImageOverAndOverIsNotTheModule)
{
    makeLan(2);
    putFirmware(kAllFiles);
    ModsimProcess& module = startModules(1);
    HostileHost asking(m_lan->moduleNamespace(2));
    // Started before zdv, so requests are already arriving when the server opens. It lasts until
    // the object goes out of scope, beyond the end of the run.
    asking.requestEvery(VirtualLan::moduleAddress(2), "Image", 5ms, 16);
    const ZdvResult update = runZdv(host(), {"update", macOf(1), "--firmware", servedFolder(), "--report", reportPath(),
                                             "--timeout", "30", "--wait", "1"});
    // Makes sure the pressure was real: at one request per 5 ms, 200 of them take about a second.
    EXPECT_GT(asking.requestsSent(), 200);
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_TRUE(modulesLogged(module, "[m1] update run: 6/6 files received intact")) << module.output();
    const std::string line = moduleLine(tftptest::readFile(reportPath()), macOf(1));
    EXPECT_NE(line.find("\"outcome\": \"ok\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"fetched_from\": []"), std::string::npos) << line; // no address but its own
}

// After its first file the module's adapter takes another address; its MAC
// address stays, and the run follows it there to its end.
TEST_F(CliLan, AModuleThatMovesToAnotherAddressMidRunIsFollowed)
{
    makeLan(1);
    putFirmware(kAllFiles);
    // The 1.5 s of flashing after the first file leave time to change the address before the next
    // request.
    ModsimProcess& module = startModules(1, {"--flash-ms", "1500"});
    ZdvProcess update(host(), {"update", macOf(1), "--firmware", servedFolder(), "--report", reportPath(), "--timeout",
                               "10", "--wait", "1"});
    ASSERT_TRUE(update.waitForError("Image sent", 20s)) << update.err();
    const std::string inModule = "ip -n " + m_lan->moduleNamespace(1);
    // The address goes and comes in one command, and && stops if the removal fails. The interface
    // stays the same, so its MAC does too, which is what zdv can follow. Without the move the rest
    // would prove nothing, hence ASSERT.
    ASSERT_EQ(
        std::system((inModule + " addr del 10.99.0.11/24 dev eth0 && " + inModule + " addr add 10.99.0.61/24 dev eth0")
                        .c_str()),
        0);
    EXPECT_EQ(update.wait(120s), 0) << update.err();
    EXPECT_TRUE(modulesLogged(module, "[m1] update run: 6/6 files received intact")) << module.output();
    const std::string line = moduleLine(tftptest::readFile(reportPath()), macOf(1));
    EXPECT_NE(line.find("\"outcome\": \"ok\""), std::string::npos) << line;
    // The new address is the only one listed: the first file came from the address the module had
    // reported, which does not count as another.
    EXPECT_NE(line.find("\"fetched_from\": [\"10.99.0.61\"]"), std::string::npos) << line;
}

// The peak resident memory of a running process, in kB.
long peakMemoryKb(int pid)
{
    std::istringstream status(tftptest::readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    // VmHWM is the kernel's high-water mark of resident memory. substr(6) drops the label, and
    // stol skips the blanks and stops before "kB". A process that has ended no longer has this
    // line, and the result is then -1.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

TEST_F(CliLan, ARequestFloodDuringAnUpdateKeepsMemoryAndTheReportSmall)
{
    makeLan(2);
    putFirmware(kAllFiles);
    // Slow flashing stretches the run, so that the flood falls into it.
    ModsimProcess& module = startModule(1, m_expected->path().string(), {"--flash-ms", "1500"});
    ZdvProcess update(host(), {"update", macOf(1), "--firmware", servedFolder(), "--report", reportPath(), "--wait",
                               "1", "--timeout", "30"});
    ASSERT_TRUE(update.waitForError("Image sent", 20s)) << update.err();
    // From the other LAN node, for 5 s: names never asked twice, and "Image" from ports that never acknowledge.
    long sent = 0;
    {
        // The sockets are made inside this scope and belong to the second node's namespace; the
        // scope must end before zdv's process is examined further.
        NamespaceScope inside(m_lan->moduleNamespace(2));
        // With 64 sockets the requests come from 64 different ports, so repeated requests for
        // "Image" look like separate clients.
        std::vector<transport::UdpSocket> sockets(64);
        for (transport::UdpSocket& socket : sockets)
            socket.bind(VirtualLan::moduleAddress(2), 0);
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            // 100 requests and then a pause of 10 ms make at most about 10000 a second, or 50000
            // in 5 s. The check for more than 20000 leaves room for a slow machine.
            for (int burst = 0; burst < 100; ++burst, ++sent) {
                const std::string name = sent % 10 == 0 ? "Image" : "flood-" + std::to_string(sent);
                // A TFTP read request: opcode 1 in two bytes, the name, a zero, "octet" and a
                // zero. The lengths 2 and 7 are spelled out because a plain C string would end at
                // the first zero byte.
                const std::string request = std::string("\0\1", 2) + name + std::string("\0octet\0", 7);
                sockets[static_cast<std::size_t>(sent) % sockets.size()].sendTo(VirtualLan::hostAddress(), 69,
                                                                                request.data(), request.size());
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    // Read while zdv may still be running, before wait() collects it; afterwards its /proc entry
    // is gone. The check that the value is above 0 catches a reading that came too late.
    const long peakKb = peakMemoryKb(update.pid());
    EXPECT_EQ(update.wait(60s), 0) << update.err();
    EXPECT_TRUE(modulesLogged(module, "update run: 6/6 files received intact")) << module.output();
    EXPECT_GT(sent, 20000);
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 40 * 1024) << "kB at the peak after " << sent << " requests";
    const std::string report = tftptest::readFile(reportPath());
    // Recorded as test properties, so the measured numbers reach the result file even when the
    // limits hold.
    RecordProperty("requests", std::to_string(sent));
    RecordProperty("peak_kb", std::to_string(peakKb));
    RecordProperty("report_bytes", std::to_string(report.size()));
    EXPECT_LT(report.size(), 200u * 1024) << report.substr(0, 2000);
    EXPECT_NE(moduleLine(report, macOf(1)).find("\"outcome\": \"ok\""), std::string::npos) << report.substr(0, 2000);
    // At least four digits: the flood must be counted in the thousands, as a total and not as one
    // entry per request, which the size limit on the report would not allow.
    EXPECT_TRUE(std::regex_search(report, std::regex("\"other_requests\": \\{\"requests\": [1-9][0-9]{3,}")))
        << report.substr(report.find("\"other_requests\""), 2000);
}

TEST_F(CliLan, AModuleWithoutFinalAcksAndAFailingOneAreToldApart)
{
    makeLan(4);
    putFirmware({"Image", "Firmware.img", "device_OK"});
    ModsimProcess& fine = startModules(2);
    ModsimProcess& noFinalAck = startModule(3, m_expected->path().string(), {"--no-final-ack"});
    // The fourth module also expects a file the host does not have.
    tftptest::TempDir more;
    // The fourth module gets the three served files and one more, so the first part of its run is
    // normal and the refusal of armboot.bin is what makes it fail.
    for (const std::string name : {"Image", "Firmware.img", "device_OK"})
        tftptest::writeFile(more / name, tftptest::readFile(*m_served / name));
    tftptest::writeFile(more / "armboot.bin", "not served");
    startModule(4, more.path().string(), {});

    const ZdvResult update = runZdv(host(), {"update", macOf(1), macOf(2), macOf(3), macOf(4), "--firmware",
                                             servedFolder(), "--report", reportPath(), "--timeout", "3"});
    // One failed module is enough for status 1 and for "failed" as the overall result, although
    // the other three end well.
    EXPECT_EQ(update.status, 1) << update.err;
    EXPECT_TRUE(modulesLogged(fine, "[m2] update run: 3/3 files received intact")) << fine.output();
    // The missing ACK is visible to the server alone; the module itself has the files intact, and
    // its line in the report must be "ok".
    EXPECT_TRUE(modulesLogged(noFinalAck, "update run: 3/3 files received intact")) << noFinalAck.output();
    const std::string report = tftptest::readFile(reportPath());
    EXPECT_NE(report.find("{\"result\": \"failed\""), std::string::npos);
    for (int module = 1; module <= 3; ++module)
        EXPECT_NE(moduleLine(report, macOf(module)).find("\"outcome\": \"ok\""), std::string::npos) << module;
    const std::string failed = moduleLine(report, macOf(4));
    EXPECT_NE(failed.find("\"outcome\": \"failed\", \"message\": \"armboot.bin refused: not in the firmware folder\""),
              std::string::npos)
        << failed;
    EXPECT_NE(update.out.find(macOf(4) + "  10.99.0.14  MOD-04  armboot.bin refused"), std::string::npos) << update.out;
    EXPECT_NE(update.out.find(macOf(3) + "  10.99.0.13  MOD-03  ok"), std::string::npos) << update.out;
}

TEST_F(CliLan, CtrlCHangUpAndTermCloseTheServerAndTheReportSaysCancelled)
{
    // Written once, before the loop: the folders outlive the LANs that each round builds and
    // removes.
    putFirmware(kAllFiles);
    for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
        SCOPED_TRACE(signal);
        // The simulators run in the LAN's namespaces, so they are stopped before it is taken down.
        m_modules.clear();
        // makeLan assigns a new LAN, and an assignment would build it while the old one still
        // exists. The explicit reset clears the old one away first.
        m_lan.reset();
        makeLan(2);
        startModules(2, {"--flash-ms", "60000"}); // they stay flashing "Image"
        ZdvProcess update(host(),
                          {"update", macOf(1), macOf(2), "--firmware", servedFolder(), "--report", reportPath()});
        // Signalled only after a file has gone out, so the cancel hits a run with its server open
        // and a module at work.
        ASSERT_TRUE(update.waitForError("Image sent", 20s)) << update.err();
        update.signal(signal);
        // All three signals end with 130, the shell's usual status for Ctrl+C (128 + 2), so a
        // script has a single value to test for.
        EXPECT_EQ(update.wait(20s), 130) << update.err();
        EXPECT_NE(update.err().find("zdv: update cancelled"), std::string::npos) << update.err();
        const std::string report = tftptest::readFile(reportPath());
        EXPECT_NE(report.find("{\"result\": \"cancelled\""), std::string::npos) << report;
        // The modules had not failed, so their own outcome is "cancelled" too.
        EXPECT_NE(moduleLine(report, macOf(1)).find("\"outcome\": \"cancelled\""), std::string::npos) << report;

        // The server has closed: port 69 is free again.
        NamespaceScope inHost(host());
        transport::UdpSocket socket;
        EXPECT_NO_THROW(socket.bind(VirtualLan::hostAddress(), 69));
    }
}

TEST_F(CliLan, ServeLogsOneLinePerTransferUntilCtrlCWhichEndsIt130)
{
    makeLan(1);
    putFirmware({"Image", "Firmware.img", "device_OK"});
    ZdvProcess serve(host(), {"serve", "--firmware", servedFolder(), "--verbose"});
    // The fetches below need an open server, and this line tells when it is ready.
    ASSERT_TRUE(serve.waitForError("until Ctrl+C", 10s)) << serve.err();
    const std::string fetched = *m_expected / "fetched";
    // One name that is served and one that is no firmware file, to get a line of each kind.
    // runProgram comes back after curl has ended, so both requests were made before the signal.
    for (const std::string name : {"Image", "secret.txt"})
        tftptest::runProgram({"ip", "netns", "exec", m_lan->moduleNamespace(1), "curl", "-s", "--max-time", "20", "-o",
                              fetched, "tftp://" + VirtualLan::hostAddress() + "/" + name});
    serve.signal(SIGINT);
    EXPECT_EQ(serve.wait(10s), 130) << serve.err();
    const std::string image = tftptest::readFile(*m_served / "Image");
    EXPECT_TRUE(std::regex_search(serve.out(),
                                  std::regex("10.99.0.11:[0-9]+  Image  complete  " + std::to_string(image.size()) +
                                             " bytes  sha256 " + sha256Of(image) + "\n")))
        << serve.out();
    EXPECT_NE(serve.out().find("  secret.txt  refused  not a firmware file\n"), std::string::npos) << serve.out();
    // Two requests, two lines: nothing else, such as the start message, may mix into standard
    // output.
    EXPECT_EQ(std::count(serve.out().begin(), serve.out().end(), '\n'), 2) << serve.out();
    // The debug channel says why.
    EXPECT_TRUE(std::regex_search(
        serve.err(), std::regex("zdv: debug: refused \"secret.txt\" to 10.99.0.11:[0-9]+: not a firmware file\n")))
        << serve.err();
}

TEST_F(CliLan, BadInputGetsOneLineAnExitStatusOfItsOwnAndNothingIsSent)
{
    makeLan(1);
    putFirmware(kAllFiles);
    ModsimProcess& module = startModules(1);
    // Each folder lacks just one thing: noImage has the end marker without Firmware.img, noMarker
    // the reverse.
    tftptest::TempDir noImage, noMarker;
    tftptest::writeFile(noImage / "device_OK", "ok");
    tftptest::writeFile(noMarker / "Firmware.img", "image");
    // A normal user may read the folder, so only port 69 stands in the way.
    std::filesystem::permissions(m_served->path(),
                                 std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    for (const std::string& name : kAllFiles)
        std::filesystem::permissions(*m_served / name, std::filesystem::perms::others_read,
                                     std::filesystem::perm_options::add);

    const std::string mac = macOf(1);
    const std::string folder = servedFolder();
    // Folders whose SHA256SUMS does not vouch for their files.
    tftptest::TempDir changed, unlisted, malformed;
    for (const tftptest::TempDir* copy : {&changed, &unlisted, &malformed})
        for (const std::string& name : kAllFiles)
            tftptest::writeFile(*copy / name, tftptest::readFile(*m_served / name));
    // The sums are taken from the good files first. Image is changed afterwards, so its list is
    // well formed and only the digest disagrees.
    tftptest::writeFile(changed / "SHA256SUMS", sha256Sums(changed.path(), kAllFiles));
    std::string image = tftptest::readFile(changed / "Image");
    // One flipped bit keeps the size at 30000 bytes, so a comparison of sizes would not notice it.
    image[1000] ^= 1;
    tftptest::writeFile(changed / "Image", image);
    // The list leaves out burnin.bin, which is in the folder.
    tftptest::writeFile(unlisted / "SHA256SUMS", sha256Sums(unlisted.path(), {"Image", "Firmware.img", "armboot.bin",
                                                                              "cod_control.dat", "device_OK"}));
    tftptest::writeFile(malformed / "SHA256SUMS", sha256Sums(malformed.path(), kAllFiles) + "not a digest  Image\n");
    tftptest::TempDir reports;
    // The link's target lies in a folder that does not exist, so writing through the link could
    // not create the file either.
    std::filesystem::create_symlink(reports.path() / "gone" / "report.json", reports / "dangling");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
        // A program and its options to run zdv under; empty for most cases. The last one uses it
        // to drop root, since root may open port 69 without further ado.
        std::vector<std::string> prefix = {};
    };
    // The status tells the kind of mistake: 2 for input or a report path, 3 for a module that did
    // not answer, 4 for the adapter or the port, 5 for the firmware folder.
    const std::vector<Case> cases = {
        {{"update", "00-1A-2B-00-00-77", "--firmware", folder}, 3, "no module 00-1A-2B-00-00-77 answered"},
        {{"update", "10.99.0.77", "--firmware", folder}, 3, "no module 10.99.0.77 answered"},
        {{"update", "00-1A-2B-00-00", "--firmware", folder}, 2, "neither a MAC address nor an IPv4 address"},
        {{"set-ip", mac, "--ip", "10.99.0.300"}, 2, "--ip \"10.99.0.300\" is not an IPv4 address"},
        {{"set-ip", mac, "--mask", "255.0.255.0"}, 2, "is not a subnet mask"},
        {{"set-ip", mac, "--id", "ABCDEFGHIJKLMNOPQRSTU"}, 2, "is not a device ID"},
        {{"set-ip", "00-1A-2B-00-00-77", "--ip", "10.99.0.50"}, 3, "no module 00-1A-2B-00-00-77 answered"},
        {{"update", mac, "--firmware", "/nonexistent/firmware"}, 5, "no firmware folder /nonexistent/firmware"},
        {{"update", mac, "--firmware", noImage.path().string()}, 5, "\"Firmware.img\" is missing"},
        {{"update", mac, "--firmware", noMarker.path().string()}, 5, "\"device_OK\" is missing"},
        {{"update", mac, "--firmware", folder, "--adapter", "eth9"}, 4, "no adapter \"eth9\""},
        {{"search", "--format", "xml"}, 2, "--format is one of table, json, csv"},
        {{"update", mac, "--firmware", changed.path().string()}, 5, "Image differs from its SHA-256 in SHA256SUMS"},
        {{"update", mac, "--firmware", unlisted.path().string()}, 5, "burnin.bin is not listed in SHA256SUMS"},
        {{"update", mac, "--firmware", malformed.path().string()}, 5, "SHA256SUMS: "},
        // A report that could not be written is refused before anything is sent.
        {{"update", mac, "--firmware", folder, "--report", folder}, 2, "the report path " + folder + " is a folder"},
        {{"update", mac, "--firmware", folder, "--report", "/proc/version"}, 2, "cannot write the report in /proc"},
        {{"update", mac, "--firmware", folder, "--report", reports / "dangling"},
         2,
         "is a link to nothing that can be written"},
        {{"update", mac, "--firmware", folder, "--report", "/nonexistent/report.json"},
         2,
         "no folder /nonexistent for the report"},
        // A forged MAC field read into a script's command line stays a target.
        {{"update", "--firmware", folder, "--", "--report=" + reportPath()},
         2,
         "\"--report=" + reportPath() + "\" is neither a MAC address nor an IPv4 address"},
        {{"update", mac, "--firmware", folder},
         4,
         "`sudo setcap cap_net_bind_service=+ep " ZDV_PATH "`",
         {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}},
    };
    for (const Case& c : cases) {
        const ZdvResult result = runZdv(host(), c.args, c.prefix);
        EXPECT_EQ(result.status, c.status) << c.args[0] << " " << c.args[1] << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Exactly one line break on standard error: the user gets a single line, with no usage
        // text or second message after it.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }

    {
        // The test program itself takes the port inside the host's namespace, so the message has
        // to name this very process and its pid.
        NamespaceScope inHost(host());
        transport::UdpSocket holder;
        holder.bind(VirtualLan::hostAddress(), 69);
        const ZdvResult result = runZdv(host(), {"update", mac, "--firmware", folder});
        EXPECT_EQ(result.status, 4);
        EXPECT_NE(result.err.find("UDP port 69 of 10.99.0.1 is in use by cli_lan_tests (pid " +
                                  std::to_string(::getpid()) + ")"),
                  std::string::npos)
            << result.err;
    }

    // None of the refused runs may leave a report behind, not even the one whose target is spelled
    // like a "--report" option.
    EXPECT_FALSE(std::filesystem::exists(reportPath()));
    module.waitFor("\n\n", 500ms); // never there: takes in what has come
    // The simulator logs each datagram it receives. Searches are expected there, but neither of
    // these two command prefixes may have arrived.
    EXPECT_EQ(module.output().find("\"zemta_01:"), std::string::npos) << module.output();
    EXPECT_EQ(module.output().find("\"zemta_03:"), std::string::npos) << module.output();
}

TEST_F(CliLan, TargetsThatTwoModulesAnswerAsAreRefusedAndNothingReachesThem)
{
    makeLan(4);
    putFirmware(kAllFiles);
    // Modules 1 and 2 have one MAC address; modules 3 and 4 are on one factory address.
    const std::string firmware = m_expected->path().string();
    // The MAC is given without a placeholder, so both modules of this process get the same one.
    // The other two keep their own MACs and share just the reported address.
    std::vector<ModsimProcess*> modules = {&startModules(2, {"--mac", macOf(2)}),
                                           &startModule(3, firmware, {"--ip", "192.168.1.1"}),
                                           &startModule(4, firmware, {"--ip", "192.168.1.1"})};
    const std::string folder = servedFolder();
    const std::string sharedMac = "zdv: 2 modules answer as 00-1A-2B-00-00-02\n";
    const std::string sharedIp = "zdv: 2 modules answer as 192.168.1.1\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
        std::string out = {};
    };
    const std::vector<Case> cases = {
        {{"set-ip", macOf(2), "--ip", "10.99.0.42"}, 3, sharedMac},
        {{"update", macOf(2), "--firmware", folder}, 3, sharedMac},
        {{"update", "10.99.0.11", "--firmware", folder}, 3, sharedMac}, // the command would reach both
        {{"page", macOf(2)}, 3, sharedMac},
        {{"update", "192.168.1.1", "--firmware", folder}, 3, sharedIp},
        {{"page", macOf(3)}, 3, sharedIp}, // its address shows either module's page
        {{"page", "10.99.0.11"}, 0, "", "http://10.99.0.11/\n"},
    };
    for (const Case& c : cases) {
        // A copy, because the cases are const and each run needs the shorter search time added.
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--wait", "1"});
        const ZdvResult result = runZdv(host(), args);
        EXPECT_EQ(result.status, c.status) << c.args[0] << " " << c.args[1] << ": " << result.err;
        EXPECT_EQ(result.err, c.err) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(result.out, c.out) << c.args[0] << " " << c.args[1];
    }
    for (ModsimProcess* module : modules) {
        module->waitFor("\n\n", 300ms); // never there: takes in what has come
        EXPECT_EQ(module->output().find("\"zemta_01:"), std::string::npos) << module->output();
        EXPECT_EQ(module->output().find("\"zemta_03:"), std::string::npos) << module->output();
    }

    // Named by its MAC, a module is not ambiguous because another shares its address.
    const ZdvResult setIp = runZdv(host(), {"set-ip", macOf(4), "--ip", "10.99.0.44", "--id", "PUMP-4", "--wait", "1"});
    EXPECT_EQ(setIp.status, 0) << setIp.err;
    EXPECT_NE(setIp.out.find("PUMP-4  10.99.0.44  255.255.255.0  10.99.0.1  00-1A-2B-00-00-04"), std::string::npos)
        << setIp.out;
    // modules[1] is module 3. Waiting for this line first shows that the command reached it, so
    // the missing "applied" in the next check means it was ignored and not merely late.
    EXPECT_TRUE(modules[1]->waitFor("ip setup for another module")) << modules[1]->output();
    EXPECT_EQ(modules[1]->output().find("ip setup applied"), std::string::npos) << modules[1]->output();
}

TEST_F(CliLan, SetIpIsVerifiedOnlyByAReplyFromTheModulesOldOrNewAddress)
{
    makeLan(3);
    // No module takes the command: replies come from the test alone.
    const protocol::ReplyFields before = {
        "MOD-01", VirtualLan::moduleAddress(1), "255.255.255.0", "10.99.0.1", macOf(1), "forged"};
    // The two replies differ in the IP alone, so the reply's sender is what decides between the
    // cases below.
    protocol::ReplyFields after = before;
    after.ip = VirtualLan::moduleAddress(3);
    struct Case {
        int from; // the LAN node that sends the new settings once the command has gone
        int status;
    };
    for (const Case c : {Case{2, 6}, Case{3, 0}, Case{1, 0}}) {
        // Lets the search find the module: zdv needs an answer with the old settings before it
        // sends its command.
        auto replies = std::make_unique<RepeatedReply>(m_lan->moduleNamespace(1), VirtualLan::moduleAddress(1), before);
        ZdvProcess setIp(host(), {"set-ip", macOf(1), "--ip", after.ip, "--wait", "1"});
        // New settings seen before the command would prove nothing, so the switch waits until it
        // has gone.
        ASSERT_TRUE(setIp.waitForError("IP setup command sent", 10s)) << setIp.err();
        // Destroying the old sender joins its thread. Without this step the new sender would start
        // first, and old and new settings would arrive side by side.
        replies.reset();
        replies =
            std::make_unique<RepeatedReply>(m_lan->moduleNamespace(c.from), VirtualLan::moduleAddress(c.from), after);
        EXPECT_EQ(setIp.wait(20s), c.status) << "from " << c.from << ": " << setIp.err();
        if (c.status == 6) {
            EXPECT_NE(setIp.err().find("did not answer with its new settings; a reply with them came from 10.99.0.12, "
                                       "neither its old address nor its new one\n"),
                      std::string::npos)
                << setIp.err();
        }
    }
}

TEST_F(CliLan, ZeroPaddedAddressesAreReadAsDecimal)
{
    makeLan(1);
    putFirmware({"Firmware.img", "device_OK"});
    ModsimProcess& module = startModule(1, m_expected->path().string(), {"--ip", "10.99.000.011"});
    // Many C functions read a leading zero as octal, where 011 would be 9 and 099 no number at
    // all. Both the module's text and the typed one must come out as 10.99.0.11.
    for (const std::string target : {"10.99.0.11", "10.099.0.011"}) {
        const ZdvResult page = runZdv(host(), {"page", target, "--wait", "1"});
        EXPECT_EQ(page.out, "http://10.99.0.11/\n") << target << ": " << page.err;
    }
    // The module's requests come from 10.99.0.11: the run knows them as its own.
    const ZdvResult update =
        runZdv(host(), {"update", "010.099.0.11", "--firmware", servedFolder(), "--timeout", "20", "--wait", "1"});
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_TRUE(modulesLogged(module, "update run: 2/2 files received intact")) << module.output();
}

TEST_F(CliLan, AFirstAdapterWithoutAddressIsPassedOver)
{
    makeLan(1, VirtualLan::FirstAdapter::AddressLess);
    startModules(1);
    // The adapter without an address is not listed at all, and the star marks eth0 as the default
    // although another adapter comes before it.
    EXPECT_EQ(runZdv(host(), {"adapters"}).out, "* eth0  10.99.0.1\n");
    const ZdvResult search = runZdv(host(), {"search", "--format", "csv", "--wait", "1"});
    EXPECT_EQ(search.status, 0) << search.err;
    EXPECT_EQ(search.out, "id,ip,mask,gateway,mac,adapter,conflicts\n"
                          "MOD-01,10.99.0.11,255.255.255.0,10.99.0.1,00-1A-2B-00-00-01,eth0,\n");
}

// Every datagram a simulator logged that is not the discovery request.
std::vector<std::string> beyondDiscovery(ModsimProcess& modules)
{
    modules.waitFor("\n\n", 300ms); // never there: takes in what has come
    std::vector<std::string> lines;
    std::istringstream log(modules.output());
    // Incoming datagrams are logged with "] recv ". Those with the search's prefix are dropped, so
    // an empty result means that the modules were searched for and nothing more.
    for (std::string line; std::getline(log, line);)
        if (line.find("] recv ") != std::string::npos && line.find("\"zemta_02:") == std::string::npos)
            lines.push_back(line);
    return lines;
}

TEST_F(CliLan, SearchOnAllAdaptersListsEachLansModulesWithTheirAdapter)
{
    makeTwoLans(2, 2);
    startModules(2);
    startSecondLanModules(2);
    const std::string heading = "id,ip,mask,gateway,mac,adapter,conflicts\n";
    // The list is ordered by ID and not by adapter: LAN2-01 sorts before MOD-01, so with all
    // adapters the second LAN comes first.
    const std::string firstLan = "MOD-01,10.99.0.11,255.255.255.0,10.99.0.1,00-1A-2B-00-00-01,eth0,\n"
                                 "MOD-02,10.99.0.12,255.255.255.0,10.99.0.1,00-1A-2B-00-00-02,eth0,\n";
    struct Case {
        std::vector<std::string> options;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"--adapter", "all"},
         heading +
             "LAN2-01,10.98.0.11,255.255.255.0,10.98.0.1,00-1A-2B-00-01-01,eth1,\n"
             "LAN2-02,10.98.0.12,255.255.255.0,10.98.0.1,00-1A-2B-00-01-02,eth1,\n" +
             firstLan},
        {{}, heading + firstLan},                       // one adapter stays the default
        {{"--adapter", "all", "--conflicts"}, heading}, // none: a list of none, and no failure
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"search", "--format", "csv", "--wait", "1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ZdvResult search = runZdv(host(), args);
        // "--conflicts" with nothing to show still gives 0, unlike an ID pattern that matches no
        // module, which gives 3.
        EXPECT_EQ(search.status, 0) << testing::PrintToString(c.options) << search.err;
        EXPECT_EQ(search.out, c.out) << testing::PrintToString(c.options);
        EXPECT_EQ(search.err, "");
    }
}

TEST_F(CliLan, CommandsToAModuleOnTheSecondLanLeaveThroughItsAdapterOnly)
{
    makeTwoLans(2, 2);
    putFirmware({"Firmware.img", "device_OK"});
    ModsimProcess& first = startModules(2);
    ModsimProcess& second = startSecondLanModules(2);
    const std::string folder = servedFolder();

    // A dry run searches and checks, and sends nothing else; its report is not left behind.
    const ZdvResult dryRun = runZdv(host(), {"update", "--adapter", "all", "--dry-run", "--firmware", folder,
                                             "--report", reportPath(), "--wait", "1", "10.98.0.11"});
    EXPECT_EQ(dryRun.status, 0) << dryRun.err;
    EXPECT_EQ(dryRun.out, "00-1A-2B-00-01-01  10.98.0.11  LAN2-01  would be updated through eth1 (10.98.0.1)\n");
    EXPECT_EQ(dryRun.err, "zdv: dry run: nothing sent; a run would serve " + folder + " on 10.98.0.1\n");
    const ZdvResult dryJson = runZdv(host(), {"update", "--adapter", "all", "--dry-run", "--firmware", folder,
                                              "--format", "json", "--wait", "1", "00-1A-2B-00-00-02"});
    EXPECT_EQ(dryJson.out,
              "[\n  {\"id\": \"MOD-02\", \"ip\": \"10.99.0.12\", \"mask\": \"255.255.255.0\", \"gateway\": "
              "\"10.99.0.1\", \"mac\": \"00-1A-2B-00-00-02\", \"adapter\": \"eth0\", \"conflicts\": [], "
              "\"host_address\": \"10.99.0.1\"}\n]\n")
        << dryJson.err;
    // One run serves from one address: targets on two adapters are refused before anything is sent.
    const ZdvResult twoAdapters = runZdv(
        host(), {"update", "--adapter", "all", "--firmware", folder, "--wait", "1", "10.98.0.11", "00-1A-2B-00-00-01"});
    EXPECT_EQ(twoAdapters.status, 2);
    EXPECT_EQ(twoAdapters.err, "zdv: the targets answered on two adapters, eth1 (10.98.0.1) and eth0 (10.99.0.1): "
                               "one run serves from one address; update them in a run each (zdv --help)\n");
    EXPECT_FALSE(std::filesystem::exists(reportPath()));
    // Checked before the real commands below, so that whatever is found here could only come from
    // the dry runs or the refused one.
    for (ModsimProcess* modules : {&first, &second})
        EXPECT_EQ(beyondDiscovery(*modules), std::vector<std::string>{}) << modules->output();

    const ZdvResult setIp =
        runZdv(host(), {"set-ip", "00:1a:2b:00:01:02", "--adapter", "all", "--ip", "10.98.0.42", "--wait", "1"});
    EXPECT_EQ(setIp.status, 0) << setIp.err;
    EXPECT_NE(setIp.out.find("LAN2-02  10.98.0.42  255.255.255.0  10.98.0.1  00-1A-2B-00-01-02  eth1"),
              std::string::npos)
        << setIp.out;
    const ZdvResult update = runZdv(host(), {"update", "--adapter", "all", "--firmware", folder, "--timeout", "20",
                                             "--wait", "1", "00-1A-2B-00-01-01"});
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_NE(update.err.find("serving " + folder + " on 10.98.0.1\n"), std::string::npos) << update.err;
    // The module names the host address that its update command came from; the second LAN's
    // address shows that the right adapter was used.
    EXPECT_TRUE(modulesLogged(second, "[m1] update run from 10.98.0.1")) << second.output();
    EXPECT_TRUE(modulesLogged(second, "[m1] update run: 2/2 files received intact")) << second.output();
    // The first LAN heard searches only.
    EXPECT_EQ(beyondDiscovery(first), std::vector<std::string>{}) << first.output();
}

TEST_F(CliLan, ConflictsAreMarkedInEveryFormatAndListedAlone)
{
    makeLan(4);
    const std::string firmware = m_expected->path().string();
    // The address has no placeholder, so both modules of this process report the same one.
    startModules(2, {"--ip", "10.99.0.50"}); // two modules on one factory address
    startModule(3, firmware, {"--ip", "192.168.1.1"});
    startModule(4, firmware, {});
    const std::string rowsCsv =
        "MOD-01,10.99.0.50,255.255.255.0,10.99.0.1,00-1A-2B-00-00-01,eth0,shared-ip\n"
        "MOD-02,10.99.0.50,255.255.255.0,10.99.0.1,00-1A-2B-00-00-02,eth0,shared-ip\n"
        "MOD-03,192.168.1.1,255.255.255.0,10.99.0.1,00-1A-2B-00-00-03,eth0,outside-subnet;gateway-outside-subnet\n";
    const std::string clean = "MOD-04,10.99.0.14,255.255.255.0,10.99.0.1,00-1A-2B-00-00-04,eth0,\n";
    const std::string heading = "id,ip,mask,gateway,mac,adapter,conflicts\n";
    const std::string table = "ID      IP           MASK           GATEWAY    MAC                ADAPTER  CONFLICTS\n"
                              "MOD-01  10.99.0.50   255.255.255.0  10.99.0.1  00-1A-2B-00-00-01  eth0     ! shared-ip\n"
                              "MOD-02  10.99.0.50   255.255.255.0  10.99.0.1  00-1A-2B-00-00-02  eth0     ! shared-ip\n"
                              "MOD-03  192.168.1.1  255.255.255.0  10.99.0.1  00-1A-2B-00-00-03  eth0     "
                              "! outside-subnet, gateway-outside-subnet\n";
    // Builds one module's object; the fields not passed in are the same for all modules of this
    // LAN.
    const auto json = [](int module, const std::string& ip, const std::string& conflicts) {
        return "{\"id\": \"MOD-0" + std::to_string(module) + "\", \"ip\": \"" + ip +
               "\", \"mask\": \"255.255.255.0\", \"gateway\": \"10.99.0.1\", \"mac\": \"" + macOf(module) +
               "\", \"adapter\": \"eth0\", \"conflicts\": " + conflicts + "}";
    };
    struct Case {
        std::vector<std::string> options;
        std::string out;
    };
    // MOD-04 is in the full CSV list with an empty last cell and missing from the "--conflicts"
    // ones. The marks themselves do not change with the filter.
    const std::vector<Case> cases = {
        {{"--format", "csv"}, heading + rowsCsv + clean},
        {{"--format", "csv", "--conflicts"}, heading + rowsCsv},
        {{"--conflicts"}, table},
        {{"--format", "json", "--conflicts"},
         "[\n  " + json(1, "10.99.0.50", "[\"shared-ip\"]") + ",\n  " + json(2, "10.99.0.50", "[\"shared-ip\"]") +
             ",\n  " + json(3, "192.168.1.1", "[\"outside-subnet\", \"gateway-outside-subnet\"]") + "\n]\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"search", "--wait", "1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ZdvResult search = runZdv(host(), args);
        EXPECT_EQ(search.status, 0) << testing::PrintToString(c.options) << search.err;
        EXPECT_EQ(search.out, c.out) << testing::PrintToString(c.options);
    }
}

} // namespace
