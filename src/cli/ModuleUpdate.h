#pragma once

#include "cli/FirmwareServer.h"
#include "protocol/DiscoveryReply.h"
#include "protocol/DottedAddress.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace cli
{

// One target of an update run, as its requests show it: waiting for its first
// request, fetching a file, flashing the stage file it has just received (for the
// stage's flashing time), and done once "device_OK" has been sent to it. A module
// that stays silent longer than it may (the timeout, beyond a stage's flashing
// time) has failed; a failed transfer it does not follow up within that time too.
class ModuleUpdate
{
  public:
    enum class State { Waiting, Fetching, Flashing, Done, Failed, Cancelled };
    using Clock = std::chrono::steady_clock;

    struct Stage {
        std::string fileName;
        int flashSeconds;
        WallClock::time_point flashingFrom; // when the file had been sent
    };

    ModuleUpdate(protocol::DeviceRow target, Clock::time_point start);

    const protocol::DeviceRow& target() const { return m_target; }
    // Whether a requester is this module: the address the module reported, read as
    // the module means it ("010" is ten).
    bool isRequester(const std::string& address) const { return protocol::sameDottedIPv4(address, m_target.ip); }

    // A transfer to this module started, ended or was refused (FirmwareServer's events).
    void take(const Transfer& event, Clock::time_point now);
    // Time passes: a module silent for longer than it may fails.
    void tick(Clock::time_point now, std::chrono::seconds timeout);
    // Ctrl+C: a module not yet done is cancelled.
    void cancel();

    State state() const { return m_state; }
    // Done, cancelled, or failed for good (silent too long): nothing it asks counts any more.
    bool finished() const { return m_finishedAt.has_value(); }
    // Why it failed, for the report and the summary.
    const std::string& failure() const { return m_failure; }
    const std::vector<Transfer>& files() const { return m_files; }
    const std::vector<Stage>& stages() const { return m_stages; }
    // The file being fetched, or the stage being flashed, with the seconds left of it.
    const std::string& currentFile() const { return m_currentFile; }
    int flashSecondsLeft(Clock::time_point now) const;
    // Seconds from the start of the run until it finished (or until now).
    double seconds(Clock::time_point now) const;

  private:
    protocol::DeviceRow m_target;
    Clock::time_point m_start;
    Clock::time_point m_lastEvent;
    std::optional<Clock::time_point> m_finishedAt;
    State m_state = State::Waiting;
    std::string m_currentFile;
    int m_flashSeconds = 0; // of the stage being flashed
    int m_running = 0;      // transfers to this module running now
    std::string m_failure;
    std::vector<Transfer> m_files; // ended or refused, in order
    std::vector<Stage> m_stages;
};

const char* stateName(ModuleUpdate::State state);

} // namespace cli
