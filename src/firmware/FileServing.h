#pragma once

#include "update/UpdateRun.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{
class LogView;
} // namespace platform

namespace transport
{
class UiHandOver;
} // namespace transport

namespace firmware
{

class UpdateProgress;

inline constexpr std::string_view kSeparatorLine = "@====================================@";

// The window's view of an update run: the run itself (its server, whose the
// requests are, the stages, the watchdog) is update::UpdateRun's; this writes
// its events to the log and moves the gauges. A new run may begin while the
// last one's end marker is still on its way: that run then closes its port to
// new requests and sends the end marker to its end, and only its closing lines
// are written.
//
// A run of several modules: every line names its module, by the address its
// files go to or by its ID and address; a module's success is one line, and the
// run's end closes with how many modules were updated and which were not, and
// why. The gauges then show the whole run: the transfer gauge the share of
// modules that have ended, the flashing gauge stays hidden (each module's
// countdown is in its row's state).
class FileServing final : public QObject
{
    Q_OBJECT

  public:
    FileServing(UpdateProgress& progress, platform::LogView& log, transport::UiHandOver& ui);
    ~FileServing() override;

    // Opens a new run's server; throws when its port cannot be bound.
    void open(update::UpdateRun::Settings settings);
    // Ends the run's transfers as well: the modules get an error. Those of earlier runs go on.
    void cancel();
    // The watchdog's beat.
    void tick();

    // The current or last run; null before the first.
    const update::UpdateRun* run() const { return m_run.get(); }
    bool serving() const { return m_run && m_run->serving(); }
    // The current run has several modules.
    bool several() const { return m_run && m_run->modules().size() > 1; }
    // The run's clock now.
    update::Clock::time_point now() const { return m_clock ? m_clock() : update::Clock::now(); }
    // How many of the current run's modules were updated, and which were not and why.
    void logClosingLines();
    // Waits for the host to have forgotten the updated modules' hardware addresses.
    void waitForNeighbours();
    // The clock of the runs opened from now on; the steady clock unless set.
    void setClock(std::function<update::Clock::time_point()> clock) { m_clock = std::move(clock); }

  signals:
    // The run's module asked for the end marker: the run is over for the pages. Not for a run of several modules.
    void endMarkerRequested();
    // The run's module cannot go on; the log has said why. Not for a run of several modules.
    void moduleFailed();
    // Every module of the current run has finished.
    void runOver();
    // Something of the current run's modules may have changed: an event of its was shown.
    void runChanged();

  private:
    void show(const update::RunEvent& event);
    void showEarlier(const update::RunEvent& event);
    void showRequest(const update::FileRequested& requested);
    void showRefusal(const update::RequestRefused& refused);
    void showEnd(const update::TransferEnded& ended);
    void showFinish(const update::ModuleRun& module);
    void logSuccess();
    void showShareEnded();
    void log(const std::string& line);
    // Lets go of earlier runs whose modules have all finished; never from a run's own events.
    void dropEndedRuns();

    UpdateProgress& m_progress;
    platform::LogView& m_log;
    transport::UiHandOver& m_ui;
    bool m_cancelling = false;
    int m_runNumber = 0;
    std::function<update::Clock::time_point()> m_clock;
    std::vector<std::unique_ptr<update::UpdateRun>> m_endingRuns;
    std::unique_ptr<update::UpdateRun> m_run; // last: its events report into the fields above
};

} // namespace firmware
