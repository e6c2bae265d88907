/*
 * Follows one module through an update by the events of its transfers and by its silences. take
 * moves the state with each event, and tick fails a module that has been quiet too long since the
 * last one. The run is over only once m_finishedAt is set: State::Failed alone can still be left
 * by a new request. After that, take, tick and cancel change nothing.
 */
#include "cli/ModuleUpdate.h"

#include "protocol/FirmwareFiles.h"

#include <algorithm>

namespace cli
{

const char* stateName(ModuleUpdate::State state)
{
    switch (state) {
    case ModuleUpdate::State::Waiting:
        return "waiting";
    case ModuleUpdate::State::Fetching:
        return "fetching";
    case ModuleUpdate::State::Flashing:
        return "flashing";
    case ModuleUpdate::State::Done:
        return "done";
    case ModuleUpdate::State::Failed:
        return "failed";
    case ModuleUpdate::State::Cancelled:
        return "cancelled";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

ModuleUpdate::ModuleUpdate(protocol::DeviceRow target, Clock::time_point start)
    : m_target(std::move(target)), m_start(start), m_lastEvent(start)
{
}

void ModuleUpdate::take(const Transfer& event, Clock::time_point now)
{
    if (finished())
        return; // what a module asks after its run is not its run's
    m_lastEvent = now;
    switch (event.outcome) {
    case Transfer::Outcome::Running:
        ++m_running;
        m_state = State::Fetching;
        m_currentFile = event.fileName;
        return;
    // A refusal leaves m_running alone: only Running events raise it, and only an ended transfer
    // lowers it.
    case Transfer::Outcome::Refused:
        m_files.push_back(event);
        m_state = State::Failed;
        m_failure = event.fileName + " refused: " + event.failure;
        break;
    case Transfer::Outcome::Complete:
    case Transfer::Outcome::Failed:
    case Transfer::Outcome::Cancelled:
        m_running = std::max(0, m_running - 1);
        m_files.push_back(event);
        if (event.outcome != Transfer::Outcome::Complete) {
            m_state = State::Failed;
            m_failure = event.fileName + " " + outcomeName(event.outcome) +
                        (event.failure.empty() ? std::string() : ": " + event.failure);
        } else if (event.fileName == protocol::kEndMarker) {
            // Success drops the text of an earlier failed transfer that the module has made good
            // by asking again.
            m_state = State::Done;
            m_failure.clear();
        } else if (const auto stage = protocol::stageOf(event.fileName)) {
            m_state = State::Flashing;
            m_currentFile = event.fileName;
            m_flashSeconds = protocol::kStageFlashSeconds[*stage];
            m_stages.push_back({event.fileName, m_flashSeconds, event.end});
        }
        break;
    }
    // Only Done ends the run here. After a failed transfer the module may still ask again, until
    // tick gives up on it.
    if (m_state == State::Done)
        m_finishedAt = now;
}

void ModuleUpdate::tick(Clock::time_point now, std::chrono::seconds timeout)
{
    if (m_running > 0 || finished())
        return;
    // With a timeout of 30 s and a stage that flashes for 20 s, the module fails once 50 s have
    // passed since its last event. A running transfer holds this check off altogether.
    const auto allowed = timeout + std::chrono::seconds(m_state == State::Flashing ? m_flashSeconds : 0);
    if (now - m_lastEvent < allowed)
        return;
    // A failed transfer already has its reason, which says more than the silence after it.
    if (m_state != State::Failed)
        m_failure = m_state == State::Waiting
                        ? "no request within " + std::to_string(timeout.count()) + " s"
                        : "no further request within " + std::to_string(allowed.count()) + " s after " + m_currentFile;
    m_state = State::Failed;
    m_finishedAt = now;
}

void ModuleUpdate::cancel()
{
    if (finished())
        return;
    // This also replaces the reason of a failed transfer that was still open to a retry.
    m_state = State::Cancelled;
    m_failure = "cancelled";
    m_finishedAt = Clock::now();
}

int ModuleUpdate::flashSecondsLeft(Clock::time_point now) const
{
    if (m_state != State::Flashing)
        return 0;
    // Whole seconds, rounded down: 7.9 s into a 20 s stage leaves 13. A module that overruns stays
    // at 0.
    const auto flashing = std::chrono::duration_cast<std::chrono::seconds>(now - m_lastEvent).count();
    return std::max(0, m_flashSeconds - static_cast<int>(flashing));
}

double ModuleUpdate::seconds(Clock::time_point now) const
{
    return std::chrono::duration<double>(m_finishedAt.value_or(now) - m_start).count();
}

} // namespace cli
