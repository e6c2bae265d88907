// The report of a run: its JSON, the same for the window and zdv, and the file it
// goes to, made sure of before the run and written whole or not at all, through
// a link only as the kernel's protected-links rule allows, leaving no temporary
// file even when killed or out of space.
#include "RunScript.h"
#include "TftpTestSupport.h"
#include "formats/Json.h"
#include "update/ReportFile.h"
#include "update/UpdateReport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

using namespace update;
using namespace formats;
using tftptest::readFile;
using tftptest::TempDir;
using tftptest::writeFile;

namespace
{

TEST(Json, StringsAreEscapedAndObjectsKeepTheirOrder)
{
    EXPECT_EQ(jsonString("a\"b\\c\n\x01\x7f"), R"("a\"b\\c\n\u0001\u007f")");
    EXPECT_EQ(JsonObject().add("b", "x").add("a", 1).add("ok", true).text(), R"({"b": "x", "a": 1, "ok": true})");
    EXPECT_EQ(jsonArray({}), "[]");
    EXPECT_EQ(jsonInlineArray({"1", "2"}), "[1, 2]");
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(UpdateReport, SaysPerFileWhetherTheLastBlockWasAcknowledged)
{
    RunScript run({RunScript::module(1), RunScript::module(2)});
    run.fetch("10.99.0.11", 2001, "Image");
    run.finish(run.request("10.99.0.11", 2002, "device_OK"), Transfer::Outcome::Complete, false);
    run.neighbours["10.99.0.77"] = RunScript::macOf(2);
    run.fetch("10.99.0.77", 4001, "Firmware.img"); // the other module's boot loader
    run.refuse("10.99.0.99", 3001, "a\nname", RefusalReason::NotFirmwareFile);
    run.advance(std::chrono::seconds(5));
    const RunFacts facts{.adapter = "eth0",
                         .host = "10.99.0.1",
                         .firmwareFolder = "/fw",
                         .folderVerified = true,
                         .started = WallClock::now(),
                         .ended = WallClock::now()};
    const std::string json = reportJson(facts, run.record, run.now);

    EXPECT_TRUE(json.starts_with(R"({"result": "failed", "adapter": "eth0", "host": "10.99.0.1", "firmware": "/fw", )"
                                 R"("folder_verified": true, "start": ")"))
        << json;
    EXPECT_TRUE(contains(json, R"({"id": "MOD-01", "ip": "10.99.0.11", "mac": "00-1A-2B-00-00-01", "outcome": "ok", )"
                               R"("message": "ok", "seconds": 0.000, "fetched_from": [], "files": [{"name": "Image", )"
                               R"("peer": "10.99.0.11:2001", "bytes": 100, "size": 100, "sha256": "ccc)"))
        << json;
    EXPECT_TRUE(contains(json, R"("outcome": "complete", "acknowledged": true}, {"name": "device_OK")")) << json;
    EXPECT_TRUE(contains(json, R"("outcome": "complete", "acknowledged": false}], "files_left_out": 0, )"
                               R"("repeated_requests": 0, "stages": [{"file": "Image", "flash_seconds": 120, )"))
        << json;
    EXPECT_TRUE(contains(json, R"("outcome": "flashing", "message": "flashing", "seconds": 5.000, )"
                               R"("fetched_from": ["10.99.0.77"], "files": [{"name": "Firmware.img")"))
        << json;
    EXPECT_TRUE(contains(json, R"("other_requesters": [{"name": "a?name", "peer": "10.99.0.99:3001", )")) << json;
    EXPECT_TRUE(contains(json, R"("other_requests": {"requests": 1, "by_address_and_name": [{"address": )"
                               R"("10.99.0.99", "name": "a?name", "requests": 1}], "uncounted": 0}, )"
                               R"("refusals": {"not a firmware file": 1}})"))
        << json;
}

TEST(ReportFile, TheReportReplacesTheOldOneWhole)
{
    TempDir dir;
    const std::string path = dir / "report.json";
    writeFile(path, "old report");
    ::chmod(path.c_str(), 0640);
    {
        ReportFile report(path);
        EXPECT_EQ(readFile(path), "old report"); // untouched until the run has ended
        report.write("{\"result\": \"success\"}\n");
        EXPECT_THROW(report.write("again"), ReportFileError);
    }
    EXPECT_EQ(readFile(path), "{\"result\": \"success\"}\n");
    struct stat written {
    };
    ASSERT_EQ(::stat(path.c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // no temporary left

    // Through a link, the file it names is replaced and the link stays.
    const std::string link = dir / "latest.json";
    std::filesystem::create_symlink(path, link);
    ReportFile(link).write("new");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(path), "new");

    // A run that ends without a report leaves nothing behind.
    {
        ReportFile unused(dir / "unused.json");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "unused.json"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(ReportFile, APathThatCannotTakeAReportIsRefusedBeforeTheRun)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "gone/report.json", dir / "dangling");
    const std::pair<std::string, std::string> cases[] = {
        {dir / "folder", "the report path " + (dir / "folder") + " is a folder"},
        {"/proc/version", "cannot write the report in /proc: "},
        {"/dev/null", "the report path /dev/null is not a regular file"},
        {dir / "dangling", "the report path " + (dir / "dangling") + " is a link to nothing that can be written"},
        {dir / "missing/report.json", "no folder " + (dir / "missing") + " for the report"},
    };
    for (const auto& [path, message] : cases) {
        try {
            ReportFile report(path);
            ADD_FAILURE() << path << " was taken";
        } catch (const ReportFileError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(message)) << error.what();
        }
    }
}

// Makes a file one that not even root may change (the tests run as root), or changeable again.
bool setImmutable(const std::string& path, bool immutable)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    int flags = 0;
    bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    set = set && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return set;
}

TEST(ReportFile, AReportThatMayNotReplaceItsTargetLeavesNothingBehind)
{
    TempDir dir;
    const std::string path = dir / "report.json";
    writeFile(path, "old report");
    if (!setImmutable(path, true))
        GTEST_SKIP() << "this file system cannot make a file immutable";
    try {
        ReportFile report(path);
        ADD_FAILURE() << path << " was taken";
    } catch (const ReportFileError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("cannot write the report to " + path + ": ")) << error.what();
    }
    EXPECT_TRUE(setImmutable(path, false));
    EXPECT_EQ(readFile(path), "old report");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // no temporary left
}

TEST(ReportFile, AFailedFinalWriteIsAFailure)
{
    TempDir dir;
    const std::string folder = dir / "reports";
    std::filesystem::create_directory(folder);
    ReportFile report(folder + "/report.json");
    std::filesystem::remove_all(folder); // taken away while the run went on
    EXPECT_THROW(report.write("{}"), ReportFileError);
}

// A shell command's exit status and output.
std::pair<int, std::string> runShell(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    const int status = pipe ? ::pclose(pipe) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

constexpr uid_t kNobody = 65534;
constexpr uid_t kThirdUser = 12345; // owns nothing here but the links given to it

// report_file_writer as the user: as root itself, else through setpriv.
std::string writerAs(uid_t user)
{
    const std::string writer = REPORT_FILE_WRITER;
    if (user == 0)
        return writer;
    const std::string id = std::to_string(user);
    return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups " + writer;
}

bool chownTo(const std::string& path, uid_t user)
{
    return ::lchown(path.c_str(), user, user) == 0;
}

// A link in a folder that many users write to is followed as the kernel's
// fs.protected_symlinks would: when it is the writer's own, when the folder is not
// sticky and world-writable, or when the folder's owner made it. Root is the
// writer the attack aims at (a link planted in /tmp, replacing /etc/passwd).
TEST(ReportFile, ALinkIsFollowedOnlyAsTheProtectedLinksRuleAllows)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make links of other users and to write as another user";
    struct Case {
        const char* what;
        uid_t writer;
        uid_t linkOwner;
        uid_t folderOwner;
        mode_t folderMode;
        bool followed;
    };
    const Case cases[] = {
        {"root, another user's link in a shared folder", 0, kNobody, 0, 01777, false},
        {"root, a link of the shared folder's owner", 0, kNobody, kNobody, 01777, true},
        {"root, its own link in a shared folder", 0, 0, kNobody, 01777, true},
        {"root, another user's link in a folder that is not sticky", 0, kNobody, 0, 0777, true},
        {"root, another user's link in a folder others cannot write", 0, kNobody, 0, 01775, true},
        {"a user, a third user's link in a shared folder", kNobody, kThirdUser, 0, 01777, false},
        {"a user, root's link in root's shared folder", kNobody, 0, 0, 01777, true},
        {"a user, its own link in a shared folder", kNobody, kNobody, 0, 01777, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        const std::string shared = dir / "shared";
        const std::string mine = dir / "mine";
        const std::string target = mine + "/report.json";
        const std::string link = shared + "/report.json";
        std::filesystem::create_directory(shared);
        std::filesystem::create_directory(mine);
        writeFile(target, "old report");
        std::filesystem::create_symlink(target, link);
        ASSERT_TRUE(chownTo(shared, c.folderOwner) && ::chmod(shared.c_str(), c.folderMode) == 0);
        ASSERT_TRUE(chownTo(mine, c.writer) && chownTo(target, c.writer) && chownTo(link, c.linkOwner));

        const auto [status, said] = runShell(writerAs(c.writer) + " " + link + " 10");
        if (c.followed) {
            EXPECT_EQ(status, 0) << said;
            EXPECT_EQ(readFile(target), std::string(10, 'x'));
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(said, "the report path " + link + " is a link that user " + std::to_string(c.linkOwner) +
                                " made in the shared folder " + shared +
                                ": a link there is followed only when it is this user's or the folder owner's\n");
            EXPECT_EQ(readFile(target), "old report");
        }
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mine), {}), 1); // no temporary left
    }
}

// The report is an unnamed file until it is whole: a full file system keeps the
// old report, and a writer killed outright leaves nothing, as root and as a user.
TEST(ReportFile, AFullDiskOrAKillLeavesTheOldReportAndNothingElse)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount a small file system in a mount namespace of its own";
    // $1 the folder, $2 the writer's user, $3 the writer, $4 the report's size.
    const std::string script =
        "mount --make-rprivate / && mount -t tmpfs -o size=64k,mode=0777 zdv-full \"$1\" || exit 99; "
        "printf old > \"$1/report.json\" && chown \"$2\" \"$1/report.json\" || exit 99; "
        "if [ \"$4\" = hold ]; then mkfifo \"$1/said\"; $3 \"$1/report.json\" hold > \"$1/said\" & pid=$!; "
        "read -r line < \"$1/said\"; rm \"$1/said\"; kill -9 $pid; wait $pid; echo \"$line, killed\"; "
        "else $3 \"$1/report.json\" \"$4\"; echo \"exit $?\"; fi; "
        "ls -A \"$1\"; head -c 12 \"$1/report.json\"";
    struct Case {
        const char* size;
        std::string said;
    };
    const Case cases[] = {
        {"200000", "cannot write the report to DIR/report.json: No space left on device\nexit 1\nreport.json\nold"},
        {"hold", "open, killed\nreport.json\nold"},
        {"1000", "exit 0\nreport.json\nxxxxxxxxxxxx"},
    };
    for (const uid_t writer : {uid_t{0}, kNobody}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(writer) + " " + c.size);
            TempDir dir;
            ::chmod(dir.path().c_str(), 0755);
            const std::string folder = dir / "full";
            std::filesystem::create_directory(folder);
            const auto [status, said] = runShell("unshare -m sh -c '" + script + "' sh " + folder + " " +
                                                 std::to_string(writer) + " '" + writerAs(writer) + "' " + c.size);
            std::string expected = c.said;
            if (const std::size_t at = expected.find("DIR"); at != std::string::npos)
                expected.replace(at, 3, folder);
            EXPECT_EQ(said, expected);
        }
    }
}

} // namespace
