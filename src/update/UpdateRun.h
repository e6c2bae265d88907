#pragma once

#include "update/NeighbourForgetting.h"
#include "update/RunRecord.h"
#include "update/RunServer.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace transport
{
class UiHandOver;
} // namespace transport

namespace update
{

// One update run as the window and zdv both follow it: the run's server, the
// record of its modules, the watchdog's clock, the host forgetting an updated
// module's hardware address, and the report. The views send the update commands
// and show the events; every run rule is here.
//
// Threads: all of it runs on the run's thread, the thread of the hand-over it is
// given (the window's UI thread, or a loop zdv runs itself): the engine's
// handlers are handed to it, and start(), tick() and cancel() are called there.
// Events reach the view there, synchronously and in order. The hand-over is
// needed: the run closes its server from its own events, which must not wait for
// an engine thread that waits for them.
//
// Each module has transfers of its own, so that no number of outsiders can get its
// files refused; outsiders share a small pool with short waits.
//
// The run ends when every module has finished (done, failed, or cancelled): the
// server then closes its port, and the transfers still running go on to their end.
class UpdateRun
{
  public:
    struct Settings {
        std::vector<protocol::DeviceRow> targets;
        std::string folder;
        FolderCheck folderCheck; // checkFolder(folder), passed: its digests and whether it vouched for its files
        std::string hostAddress;
        int port = 69;
        RunLimits limits{};
    };
    struct Hooks {
        std::function<void(const RunEvent&)> events{};
        DebugSink debug{};
        std::function<Clock::time_point()> clock{}; // Clock::now unless given
        NeighbourForgetting::Forget forgetNeighbour{};
        // A requester's hardware address in the host's neighbour table, on the
        // adapter that holds the host address; transport::neighbourHardwareAddress
        // unless given. Also asked where the engine takes requests.
        RunRecord::HardwareAddressOf neighbourHardwareAddress{};
    };

    UpdateRun(Settings settings, Hooks hooks, transport::UiHandOver& ui);
    ~UpdateRun();
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    // Opens the server (the bind failure is thrown); send the update commands after it.
    void start();
    // The watchdog and the time limits: call it every second or more often.
    void tick();
    // The server closes at once (transfers end with an ERROR to their module) and
    // every module not finished is cancelled.
    void cancel();

    // Takes no more requests, for a run that leaves its port to the next one while
    // its last transfers go on to their end.
    void stopServing() { m_server.stop(); }
    // Waits until the host has forgotten the updated modules' hardware addresses.
    void waitForNeighbours() { m_neighbours.wait(); }

    bool over() const { return m_record.over(); }
    bool cancelled() const { return m_cancelled; }
    const RunRecord& record() const { return m_record; }
    const std::vector<ModuleRun>& modules() const { return m_record.modules(); }
    bool serving() const { return m_server.serving(); }
    int boundPort() const { return m_server.boundPort(); }
    // How far the transfer a module fetches with has got (ModuleRun::currentTransfer); nullopt when none runs.
    std::optional<RunServer::Progress> progressOf(const ModuleRun& module) const
    {
        return m_server.progressOf(module.currentTransfer());
    }
    // The report, the same JSON from the window and zdv.
    std::string report(const std::string& adapter) const;

  private:
    // The engine's share for a request, asked where the engine takes requests.
    tftp::TransferShare shareOf(const tftp::FileRequest& request) const;
    void take(const ServerEvent& event);
    void pass(const std::vector<RunEvent>& events);
    void debug(const std::string& line) const;
    Clock::time_point now() const { return m_hooks.clock ? m_hooks.clock() : Clock::now(); }

    Settings m_settings;
    Hooks m_hooks;
    RunRecord m_record;
    WallClock::time_point m_started;
    std::optional<WallClock::time_point> m_ended;
    bool m_cancelled = false;
    NeighbourForgetting m_neighbours;
    RunServer m_server; // last: its handlers report into the fields above
};

} // namespace update
