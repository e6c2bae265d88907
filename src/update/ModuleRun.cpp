/*
 * Follows one module through its update as a state machine driven by the run's events. requested()
 * files a transfer under its id and its group of twins, refused() and ended() decide whether an
 * outcome counts or is a repeat, and tick() measures the limits from the start and from the last
 * activity. A delivered stage file leads to flashing; a delivered end marker leads to settle(),
 * which finishes the run once m_running is empty. finish() sets the last state and its time
 * together, and finished() looks only at the time.
 */
#include "update/ModuleRun.h"

#include "protocol/DottedAddress.h"
#include "protocol/FirmwareFiles.h"

#include <algorithm>
#include <numeric>

namespace update
{

namespace
{
// A module's request again: the same file to the same address and port.
bool sameRequest(const Transfer& one, const Transfer& other)
{
    return one.fileName == other.fileName && one.peerAddress == other.peerAddress && one.peerPort == other.peerPort;
}

// Sums every stage, whether or not the module asks for it, so the overall deadline in tick() does
// not depend on the files it fetches.
std::chrono::seconds allStagesFlashing()
{
    return std::chrono::seconds(
        std::accumulate(protocol::kStageFlashSeconds.begin(), protocol::kStageFlashSeconds.end(), 0));
}
} // namespace

const char* stateName(ModuleRun::State state)
{
    switch (state) {
    case ModuleRun::State::Waiting:
        return "waiting";
    case ModuleRun::State::Fetching:
        return "fetching";
    case ModuleRun::State::Flashing:
        return "flashing";
    case ModuleRun::State::Done:
        return "done";
    case ModuleRun::State::Failed:
        return "failed";
    case ModuleRun::State::Cancelled:
        return "cancelled";
    }
    return "";
}

ModuleRun::ModuleRun(protocol::DeviceRow target, const RunLimits& limits, Clock::time_point start)
    : m_target(std::move(target)), m_limits(limits), m_start(start), m_lastActivity(start)
{
}

bool ModuleRun::knows(const std::string& address) const
{
    // Learned addresses are compared as exact text, so another spelling of one counts as a
    // different address.
    return protocol::sameDottedIPv4(address, m_target.ip) ||
           std::find(m_otherAddresses.begin(), m_otherAddresses.end(), address) != m_otherAddresses.end();
}

void ModuleRun::learnAddress(const std::string& address)
{
    // At the cap a new address is dropped without notice, and knows() stays false for it.
    if (!knows(address) && m_otherAddresses.size() < kMaxOtherAddresses)
        m_otherAddresses.push_back(address);
}

bool ModuleRun::requested(const Transfer& started, Clock::time_point now)
{
    m_seen = true;
    m_lastActivity = now;
    m_silenceReported = false;
    // A running twin hands down its group's id, not its own: if 7 runs, 8 takes 7, and so does 9.
    // If the value is still the new transfer's own id after the loop, no twin of it runs.
    TransferId twins = started.id;
    for (const auto& [id, running] : m_running)
        if (sameRequest(running.transfer, started))
            twins = running.twins;
    if (twins == started.id && deliveredBefore(started)) {
        // Its twin has delivered the file already: the doubled request arrived late.
        // It still counts as a fetch, so a module asking from one port in a loop is seen.
        m_lateRepeats.insert(started.id);
        return countFetch(started.fileName, now);
    }
    // Repeats are filed too, because ended() has to find them here later and settle() has to wait
    // for them.
    m_running[started.id] = {started, twins};
    if (twins != started.id)
        return false; // a repeated request: the file is being fetched already
    m_twinsSent[twins] = {};
    m_state = State::Fetching;
    m_currentFile = started.fileName;
    return countFetch(started.fileName, now);
}

bool ModuleRun::countFetch(const std::string& fileName, Clock::time_point now)
{
    // Only stage files are counted, so the limit never fails a module over any other file.
    if (!protocol::stageOf(fileName))
        return false;
    const int fetches = ++m_fetches[fileName];
    // With a limit of 4 the fifth request fails the module; it is also the one to be noted, so the
    // call still returns true.
    if (m_limits.fetchesPerFile && fetches > *m_limits.fetchesPerFile)
        fail(fileName + " asked for " + std::to_string(fetches) + " times: the module fetches it in a loop", now);
    return fetches == kFetchesNoted;
}

bool ModuleRun::deliveredBefore(const Transfer& request) const
{
    // Refused and failed transfers are kept in m_files as well, hence the test of the outcome.
    return std::any_of(m_files.begin(), m_files.end(), [&](const Transfer& file) {
        return file.outcome == Transfer::Outcome::Complete && sameRequest(file, request);
    });
}

bool ModuleRun::refused(const Transfer& refusal, Clock::time_point now)
{
    m_seen = true;
    m_lastActivity = now;
    m_silenceReported = false;
    // A repeated request refused (the server busy) while its twin carries the file.
    if (deliveredBefore(refusal) || std::any_of(m_running.begin(), m_running.end(), [&](const auto& running) {
            return sameRequest(running.second.transfer, refusal);
        })) {
        ++m_repeats;
        return false;
    }
    record(refusal);
    // Kept for tick(), which makes it the reason of the failure if the module stays silent from
    // here.
    m_setback = refusal.fileName + " refused: " + refusal.failure;
    if (refusal.fileName == protocol::kEndMarker)
        fail(m_setback, now);
    else if (m_running.empty())
        m_state = State::Waiting;
    return true;
}

std::optional<ModuleRun::Ended> ModuleRun::ended(const Transfer& ended, Clock::time_point now)
{
    // Late repeats are never entered in m_running, so they are looked for first; the lookup below
    // would take them for another module's.
    if (m_lateRepeats.erase(ended.id) != 0) {
        ++m_repeats;
        if (m_endMarkerSent && !finished())
            settle(now);
        return Ended{.repeat = true};
    }
    const auto found = m_running.find(ended.id);
    if (found == m_running.end())
        return std::nullopt;
    // The group's id is copied before the erase destroys it. The erase comes before the search, so
    // that only other twins are found and settle() can see an empty map.
    const TransferId twins = found->second.twins;
    m_running.erase(found);
    const bool twinRuns = std::any_of(m_running.begin(), m_running.end(),
                                      [&](const auto& running) { return running.second.twins == twins; });
    // A copy, since the group's entry goes with its last twin. It says whether an earlier twin got
    // the file through and where that record is.
    const TwinsSent sent = m_twinsSent[twins];
    if (!twinRuns)
        m_twinsSent.erase(twins);
    const bool complete = ended.outcome == Transfer::Outcome::Complete;
    const bool endMarker = ended.fileName == protocol::kEndMarker;
    // After its run nothing counts any more, but a better twin still improves the record.
    if (finished() || sent.sent || (!complete && twinRuns)) {
        ++m_repeats;
        // sent.file is empty when the first delivery found m_files full; there is then no record
        // to improve.
        if (complete && ended.acknowledged && sent.file && !m_files[*sent.file].acknowledged)
            m_files[*sent.file] = ended;
        if (endMarker && sent.sent)
            m_endMarkerSent = true;
        if (m_endMarkerSent && !finished())
            settle(now); // the last twin of a "device_OK" sent may end its run
        return Ended{.repeat = true};
    }
    m_lastActivity = now;
    m_silenceReported = false;
    const std::optional<std::size_t> file = record(ended);
    // Needed only while a twin is left to read it and erase it. complete is true here, because a
    // failure with a twin still running has returned above.
    if (twinRuns)
        m_twinsSent[twins] = {complete, file};
    // A file still waiting for its last ACK when "device_OK" went out: the module
    // has moved on, and its run ends once this record is in.
    if (m_endMarkerSent) {
        settle(now);
        return Ended{};
    }
    if (!complete) {
        m_setback = outcomeText(ended);
        if (endMarker)
            fail(m_setback, now); // the end marker did not arrive: the module cannot go on
        else if (m_running.empty())
            m_state = State::Waiting;
        return Ended{};
    }
    // A delivery shows that the module got past its last setback, which must not explain a later
    // silence.
    m_setback.clear();
    if (endMarker) {
        // Done once its other transfers have ended too (the twins, a file still
        // waiting for its last ACK): the report then holds every file it was sent.
        m_endMarkerSent = true;
        settle(now);
        return Ended{};
    }
    const auto stage = protocol::stageOf(ended.fileName);
    if (!stage)
        return Ended{};
    // flashingSeconds() needs both the state and the file name, so the two change together.
    m_state = State::Flashing;
    m_currentFile = ended.fileName;
    m_flashingSince = now;
    const int flashSeconds = protocol::kStageFlashSeconds[*stage];
    // The stage keeps the transfer's own wall-clock end, while the countdown runs from
    // m_flashingSince.
    m_stages.push_back({ended.fileName, flashSeconds, ended.end});
    return Ended{.stage = stage, .flashSeconds = flashSeconds};
}

void ModuleRun::settle(Clock::time_point now)
{
    // Only m_running is looked at, so a late repeat still open does not hold up the end.
    if (m_running.empty())
        finish(State::Done, now);
}

bool ModuleRun::tick(Clock::time_point now)
{
    if (finished())
        return false;
    // Tested before the return for running transfers, so the overall deadline holds during a
    // transfer too.
    if (m_limits.timeout && now - m_start >= allStagesFlashing() + *m_limits.timeout) {
        fail("not done within " + std::to_string((allStagesFlashing() + *m_limits.timeout).count()) +
                 " s, the stages' flashing times and the timeout",
             now);
        return false;
    }
    // The progress of a transfer does not move m_lastActivity, so a long one would look like
    // silence.
    if (!m_running.empty())
        return false;
    const auto silent = now - m_lastActivity;
    // For a stage of 60 s, a margin of 30 s reports the silence after 90 s, and a timeout of 120 s
    // fails the module after 180 s.
    const auto flashing = std::chrono::seconds(flashingSeconds());
    if (m_limits.timeout && silent >= flashing + *m_limits.timeout) {
        const auto allowed = flashing + *m_limits.timeout;
        fail(!m_setback.empty() ? m_setback
             : untouched()
                 ? "no request within " + std::to_string(allowed.count()) + " s"
                 : "no further request within " + std::to_string(allowed.count()) + " s after " + m_currentFile,
             now);
        return false;
    }
    if (m_silenceReported || silent < flashing + m_limits.silenceMargin)
        return false;
    // Stays set until requested(), refused() or ended() sees new activity, which limits the report
    // to one per silence.
    m_silenceReported = true;
    m_silentFor = std::chrono::duration_cast<std::chrono::seconds>(silent);
    return true;
}

void ModuleRun::cancel(Clock::time_point now)
{
    if (finished())
        return;
    m_failure = "cancelled";
    finish(State::Cancelled, now);
}

bool ModuleRun::asksAgain(const Transfer& request) const
{
    return deliveredBefore(request) || std::any_of(m_running.begin(), m_running.end(), [&](const auto& running) {
               return running.second.transfer.fileName == request.fileName;
           });
}

TransferId ModuleRun::currentTransfer() const
{
    // The map is sorted by id, so of several running transfers this is the one with the highest
    // id.
    return m_running.empty() ? 0 : m_running.rbegin()->first;
}

int ModuleRun::flashSecondsLeft(Clock::time_point now) const
{
    if (m_state != State::Flashing)
        return 0;
    // Only whole seconds count: 12.9 s into a stage of 60 s leaves 48. Past the stage's time the
    // result stays at 0.
    const auto flashed = std::chrono::duration_cast<std::chrono::seconds>(now - m_flashingSince).count();
    return std::max(0, flashingSeconds() - static_cast<int>(flashed));
}

double ModuleRun::elapsedSeconds(Clock::time_point now) const
{
    return std::chrono::duration<double>(m_finishedAt.value_or(now) - m_start).count();
}

// The index stays right for later calls, because records are added or replaced in place but never
// removed.
std::optional<std::size_t> ModuleRun::record(const Transfer& transfer)
{
    if (m_files.size() == kMaxFiles) {
        ++m_filesLeftOut;
        return std::nullopt;
    }
    m_files.push_back(transfer);
    return m_files.size() - 1;
}

void ModuleRun::fail(std::string why, Clock::time_point now)
{
    m_failure = std::move(why);
    finish(State::Failed, now);
}

void ModuleRun::finish(State state, Clock::time_point now)
{
    m_state = state;
    m_finishedAt = now;
}

int ModuleRun::flashingSeconds() const
{
    const auto stage = protocol::stageOf(m_currentFile);
    // The same stage file gives 0 while it is being fetched again, as the state is then no longer
    // Flashing.
    return m_state == State::Flashing && stage ? protocol::kStageFlashSeconds[*stage] : 0;
}

} // namespace update
