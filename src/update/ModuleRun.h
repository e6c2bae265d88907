#pragma once

#include "protocol/DiscoveryReply.h"
#include "update/Transfer.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace update
{

// How long a run waits for its modules, and how often one may fetch a file.
struct RunLimits {
    // The watchdog: a module that has asked for nothing for this long beyond the
    // flashing time of the stage it flashes is reported silent, once per silence.
    std::chrono::seconds silenceMargin{30};
    // With a timeout, a module silent this long beyond its stage's flashing time
    // fails, and so does one not done by the stages' flashing times plus the
    // timeout after the start. Without one the run stays open until it is
    // cancelled (the window's user decides).
    std::optional<std::chrono::seconds> timeout{};
    // Requests of one stage file a module may make (a repeated request aside); the
    // next one fails it: a module fetching a file in a loop never finishes. None: a
    // file is served as often as it is asked for, until "device_OK" or a cancel (the
    // window's user watches the run; zdv runs unattended and sets one).
    std::optional<int> fetchesPerFile{};
};

// The limits of a run that nobody follows module by module: zdv's, and the
// window's of several modules, which ends only once each of them has.
inline constexpr std::chrono::seconds kUnattendedTimeout{120};
inline constexpr int kUnattendedFetchesPerFile = 4;
inline RunLimits unattendedLimits(std::chrono::seconds timeout = kUnattendedTimeout)
{
    return {
        .silenceMargin = RunLimits{}.silenceMargin, .timeout = timeout, .fetchesPerFile = kUnattendedFetchesPerFile};
}

// One target of a run, as its requests show it: waiting for its first request,
// fetching a file, flashing the stage file it has just been sent (for the stage's
// flashing time), done once "device_OK" has been sent to it; failed or cancelled.
// A refused or failed file is a setback the module may overcome by asking again;
// it becomes its failure when the module goes silent or cannot go on.
//
// Repeated requests: a request for the same file from the same address and port
// while an earlier one runs starts a twin transfer (the module resent it, or the
// network doubled it). The module keeps one twin and refuses the other: the first
// twin to complete books the file; the others, failed or complete, are counted as
// repeats and touch nothing, except that an acknowledged twin takes the place of an
// unacknowledged one in the file's record (the refused twin may end first, as
// delivered, when the module refuses it after its last block). A twin whose request
// arrives after the file was delivered (the doubled request was late) is a repeat
// too, whatever its transfer does.
//
// Only RunRecord changes it, on the run's thread.
class ModuleRun
{
  public:
    enum class State { Waiting, Fetching, Flashing, Done, Failed, Cancelled };

    struct Stage {
        std::string fileName;
        int flashSeconds = 0;
        WallClock::time_point flashingFrom{}; // when the file had been sent
    };

    // What a transfer's end meant for the module, beyond its state.
    struct Ended {
        // A twin of a file already sent, one that another twin still carries, or any after the run.
        bool repeat = false;
        // A stage file was sent: the module flashes it, for flashSeconds.
        std::optional<std::size_t> stage{};
        int flashSeconds = 0;
    };

    // A file record kept per module; beyond it only a count (a flood from a forged address).
    static constexpr std::size_t kMaxFiles = 100;
    // Addresses remembered as a module's besides the one it reported (its hardware
    // address finds it beyond them).
    static constexpr std::size_t kMaxOtherAddresses = 4;
    // The request of one stage file that the run says is one too many, once.
    static constexpr int kFetchesNoted = 5;

    ModuleRun(protocol::DeviceRow target, const RunLimits& limits, Clock::time_point start);

    const protocol::DeviceRow& target() const { return m_target; }
    // The addresses it fetched from that are not the one it reported.
    const std::vector<std::string>& otherAddresses() const { return m_otherAddresses; }
    bool knows(const std::string& address) const;
    // Takes an address as the module's own: files fetched from it are its files.
    void learnAddress(const std::string& address);

    // The run's events for this module; each returns what it meant. The record says
    // whose a transfer is before it calls these.
    // A request granted; true when it is the kFetchesNoted-th of a stage file. Past
    // the limit, when there is one, it fails the module.
    bool requested(const Transfer& started, Clock::time_point now);
    // A request refused under this module (a missing file, a busy server); false
    // for a repeated request whose twin carries the file, which is no setback.
    bool refused(const Transfer& refusal, Clock::time_point now);
    // A transfer ended; nullopt when it is none of this module's.
    std::optional<Ended> ended(const Transfer& ended, Clock::time_point now);
    // Time passes: true once when the watchdog finds it silent (silentFor() says how
    // long); with a timeout, a module silent too long or past its deadline fails.
    bool tick(Clock::time_point now);
    void cancel(Clock::time_point now);

    // Whether a request is for a file it is fetching, or for one delivered to the same
    // address and port (a request for it again).
    bool asksAgain(const Transfer& request) const;
    bool runs(TransferId id) const { return m_running.count(id) != 0 || m_lateRepeats.count(id) != 0; }

    State state() const { return m_state; }
    // Done, failed or cancelled: what it asks from now on is not its run's.
    bool finished() const { return m_finishedAt.has_value(); }
    // No request from it yet, by any address.
    bool untouched() const { return !m_seen; }
    // Why it failed or was cancelled.
    const std::string& failure() const { return m_failure; }
    // The last refused or failed file, while the module may still overcome it.
    const std::string& setback() const { return m_setback; }
    const std::vector<Transfer>& files() const { return m_files; }
    std::size_t filesLeftOut() const { return m_filesLeftOut; }
    std::size_t repeats() const { return m_repeats; }
    const std::vector<Stage>& stages() const { return m_stages; }
    // The file being fetched, or the stage file being flashed; the last file otherwise.
    const std::string& currentFile() const { return m_currentFile; }
    // The transfer the module now fetches with, for its progress; 0 when none.
    TransferId currentTransfer() const;
    int flashSecondsLeft(Clock::time_point now) const;
    // How long the watchdog found it silent.
    std::chrono::seconds silentFor() const { return m_silentFor; }
    // Seconds from the start of the run until the module finished (or until now).
    double elapsedSeconds(Clock::time_point now) const;

  private:
    struct Running {
        Transfer transfer;
        TransferId twins; // the first transfer of its twins; its own id when it has none
    };

    // Its place in files(), when it has one.
    std::optional<std::size_t> record(const Transfer& transfer);
    void fail(std::string why, Clock::time_point now);
    void finish(State state, Clock::time_point now);
    void settle(Clock::time_point now); // done once nothing of its own still runs
    // Counts a fetch of a stage file, as requested() says.
    bool countFetch(const std::string& fileName, Clock::time_point now);
    bool deliveredBefore(const Transfer& request) const;
    // The flashing time of the stage it flashes; 0 otherwise.
    int flashingSeconds() const;

    protocol::DeviceRow m_target;
    RunLimits m_limits;
    Clock::time_point m_start;
    Clock::time_point m_lastActivity;
    Clock::time_point m_flashingSince{};
    std::optional<Clock::time_point> m_finishedAt;
    State m_state = State::Waiting;
    bool m_seen = false;
    bool m_silenceReported = false;
    bool m_endMarkerSent = false; // "device_OK" was sent; the run waits for its other transfers
    std::chrono::seconds m_silentFor{0};
    std::string m_currentFile;
    std::string m_failure;
    std::string m_setback;
    std::vector<std::string> m_otherAddresses;
    std::map<TransferId, Running> m_running;
    // By first twin, while one of them runs: whether one of them was sent, and where its record is.
    struct TwinsSent {
        bool sent = false;
        std::optional<std::size_t> file;
    };
    std::map<TransferId, TwinsSent> m_twinsSent;
    std::set<TransferId> m_lateRepeats;   // running twins of files already delivered
    std::map<std::string, int> m_fetches; // requests per file, repeats aside
    std::vector<Transfer> m_files;        // ended or refused, in order
    std::size_t m_filesLeftOut = 0;
    std::size_t m_repeats = 0;
    std::vector<Stage> m_stages;
};

const char* stateName(ModuleRun::State state);

} // namespace update
