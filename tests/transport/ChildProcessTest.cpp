/*
 * Runs small real programs through ChildProcess and checks how their end, output and arguments
 * come back to the caller. The parameterized cases send output to a file and read it once the
 * child object is gone; the argument test reads it through a pipe-like capture instead. The
 * remaining tests cover a failed start, a wait cut short by a descriptor, the signal mask a child
 * starts with, and cleanup on destruction. Programs that sleep 30 s stand for ones that would not
 * end by themselves within a test's limits.
 */
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <pthread.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{

// Joins chunks until an empty one comes. The 10 s apply to each read anew, not to the whole
// output.
std::string capturedOutput(ChildProcess& child)
{
    std::string output;
    for (std::string chunk; !(chunk = child.readOutput(10s)).empty();)
        output += chunk;
    return output;
}

// True while a child runs or has ended unreaped; only ECHILD means there is none. With WNOHANG a
// running child gives 0 at once, but an ended one is reaped by this very call, so its status is
// lost to later waits.
bool haveChildren()
{
    int status = 0;
    return !(::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD);
}

struct EndCase {
    const char* name;
    std::vector<std::string> argv;
    std::chrono::milliseconds limit;
    std::optional<ChildExit> exit; // nothing: still running at the limit
    std::string output;            // standard output and error, in the file
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChildEnd : public testing::TestWithParam<EndCase>
{
};

TEST_P(ChildEnd, TellsHowTheProgramEndedAndKeepsItsOutput)
{
    const EndCase& c = GetParam();
    // A writable array, since mkdtemp replaces the Xs in place.
    char dir[] = "/tmp/zdv-child-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/out";
    {
        ChildProcess child(c.argv, out);
        const std::optional<ChildExit> exit = child.wait(c.limit);
        // Must be an ASSERT: the lines below dereference c.exit on the strength of it.
        ASSERT_EQ(exit.has_value(), c.exit.has_value());
        if (exit) {
            EXPECT_EQ(exit->status, c.exit->status);
            EXPECT_EQ(exit->signal, c.exit->signal);
        } else {
            // The child outlived its limit, so it is ended here and the kill itself must report
            // SIGKILL.
            EXPECT_EQ(child.kill().signal, SIGKILL);
        }
    }
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.output);
    std::remove(out.c_str());
    ::rmdir(dir);
}

// A normal exit carries its status and signal 0, as in {3, 0}; a death by signal carries status -1
// and the signal's number. In the second case $$ is the shell's own process id, so the shell kills
// itself.
INSTANTIATE_TEST_SUITE_P(
    Children, ChildEnd,
    testing::Values(
        EndCase{"Exits", {"sh", "-c", "echo said; echo too >&2; exit 3"}, 30s, ChildExit{3, 0}, "said\ntoo\n"},
        EndCase{"Killed", {"sh", "-c", "kill -9 $$"}, 30s, ChildExit{-1, SIGKILL}, ""},
        EndCase{"OverLimit", {"sleep", "30"}, 200ms, std::nullopt, ""}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST(ChildProcess, PassesEveryArgumentWordForWord)
{
    // printf reuses its format for each further argument, so five arguments give five bracketed
    // lines. A shell in between would split the first, expand $HOME, strip the quotes and drop the
    // empty one.
    ChildProcess child({"printf", "[%s]\\n", "two words; echo three", "$HOME", "'q'", "a|b>c", ""},
                       ChildProcess::Output::Captured);
    EXPECT_EQ(capturedOutput(child), "[two words; echo three]\n[$HOME]\n['q']\n[a|b>c]\n[]\n");
    const std::optional<ChildExit> exit = child.wait(10s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);
}

TEST(ChildProcess, SaysWhyAProgramCannotStart)
{
    try {
        ChildProcess child({"zdv-no-such-program"});
        FAIL() << "started";
    } catch (const std::system_error& e) {
        EXPECT_STREQ(e.what(), "cannot start zdv-no-such-program: No such file or directory");
    }
}

TEST(ChildProcess, WaitEndsWhenTheStopDescriptorTurnsReadable)
{
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    // The byte is in the pipe before the wait begins, so the descriptor is readable from the
    // start.
    ASSERT_EQ(::write(stop[1], "x", 1), 1);
    ChildProcess child({"sleep", "30"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(child.wait(30s, stop[0]));
    // The bound lies well under both the 30 s limit and the 30 s sleep, so only the descriptor can
    // have ended the wait in time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ::close(stop[0]);
    ::close(stop[1]);
}

// The thread that starts it blocks SIGTERM, as a program that waits for its
// stop signals does; the child must not.
TEST(ChildProcess, TerminatesAChildStartedWhileSigtermIsBlocked)
{
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &old), 0);
    // A signal mask survives fork and exec. Were it inherited here, SIGTERM would stay pending in
    // sleep and the wait below would run out with no exit.
    ChildProcess child({"sleep", "30"}, ChildProcess::Output::Discarded);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    child.terminate();
    const std::optional<ChildExit> exit = child.wait(10s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->signal, SIGTERM);
}

TEST(ChildProcess, LeavesNoChildBehind)
{
    {
        // One child is still running and one already waited for when the scope closes, so the
        // destructors meet both states.
        ChildProcess running({"sleep", "30"});
        ChildProcess ended({"true"});
        ASSERT_TRUE(ended.wait(10s));
        EXPECT_TRUE(haveChildren());
    }
    EXPECT_FALSE(haveChildren());
}

} // namespace
