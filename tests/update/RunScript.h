/*
 * Turns short calls into the ServerEvents and ticks a RunRecord works from. A request makes a
 * Transfer with a new id and keeps a copy, from which finish later builds the matching end; a
 * refusal is one event with no end to follow. Each of these calls hands the record the scripted
 * time and replaces events with what it returns, so a test reads them before its next call.
 */
#pragma once

#include "update/RunRecord.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A run's record driven by hand on a scripted clock: requests, refusals and
// transfer ends as the run's server would report them, time passing, and the
// host's neighbour table (address to hardware address, as macDigits writes it).
class RunScript
{
  public:
    // The lookup reads neighbours at the moment the record asks, so a test can add entries in the
    // middle of a run. It holds this, so a copied or moved script would still look into the first
    // one's table.
    explicit RunScript(std::vector<protocol::DeviceRow> targets, update::RunLimits limits = {})
        : record(targets, limits, now, [this](const std::string& address) -> std::optional<std::string> {
              const auto found = neighbours.find(address);
              return found == neighbours.end() ? std::nullopt : std::optional(found->second);
          })
    {
    }

    static protocol::DeviceRow module(int index)
    {
        const std::string n = std::to_string(index);
        return {"MOD-0" + n, "10.99.0.1" + n, "255.255.255.0", "10.99.0.1", "00-1A-2B-00-00-0" + n};
    }

    // A request granted: its transfer's id.
    update::TransferId request(const std::string& address, int port, const std::string& name)
    {
        update::Transfer started;
        started.id = ++m_lastId;
        started.fileName = name;
        started.peerAddress = address;
        started.peerPort = port;
        started.size = 100;
        // Real time, unlike now: the start and end stamps do not follow the scripted clock.
        started.start = update::WallClock::now();
        m_started[started.id] = started;
        take({update::ServerEvent::Kind::Started, started});
        return started.id;
    }
    void finish(update::TransferId id, update::Transfer::Outcome outcome = update::Transfer::Outcome::Complete,
                bool acknowledged = true, const std::string& message = {})
    {
        // An id that request did not hand out, such as a refusal's, makes at() throw.
        update::Transfer ended = m_started.at(id);
        ended.outcome = outcome;
        ended.acknowledged = acknowledged;
        ended.failure = message;
        ended.bytesSent = outcome == update::Transfer::Outcome::Complete ? ended.size : 0;
        ended.sha256 = outcome == update::Transfer::Outcome::Complete ? std::string(64, 'c') : std::string();
        ended.end = update::WallClock::now();
        take({update::ServerEvent::Kind::Finished, ended});
    }
    void fail(update::TransferId id, const std::string& message = "Operation aborted")
    {
        finish(id, update::Transfer::Outcome::Failed, false, message);
    }
    // A whole file: requested and sent.
    void fetch(const std::string& address, int port, const std::string& name) { finish(request(address, port, name)); }
    void refuse(const std::string& address, int port, const std::string& name, update::RefusalReason reason)
    {
        update::Transfer refused;
        refused.id = ++m_lastId;
        refused.fileName = name;
        refused.peerAddress = address;
        refused.peerPort = port;
        refused.outcome = update::Transfer::Outcome::Refused;
        refused.failure = update::refusalText(reason);
        take({update::ServerEvent::Kind::Refused, refused, reason});
    }
    void advance(std::chrono::milliseconds by)
    {
        // The clock moves first, so the tick sees the new time. It is one tick for the whole step,
        // with nothing in between.
        now += by;
        events = record.tick(now);
    }

    template <typename Event> std::vector<Event> eventsOf() const
    {
        std::vector<Event> found;
        for (const update::RunEvent& event : events)
            if (const auto* e = std::get_if<Event>(&event))
                found.push_back(*e);
        return found;
    }

    // module(n)'s hardware address as the neighbour table holds it.
    static std::string macOf(int index) { return "001a2b00000" + std::to_string(index); }

    // Declared before record, which receives it in the constructor and so needs it initialised
    // first.
    update::Clock::time_point now = update::Clock::time_point() + std::chrono::hours(1);
    std::map<std::string, std::string> neighbours;
    update::RunRecord record;
    std::vector<update::RunEvent> events; // of the last call

  private:
    void take(const update::ServerEvent& event) { events = record.take(event, now); }

    // Raised before use, so ids start at 1; requests and refusals share the count.
    update::TransferId m_lastId = 0;
    std::map<update::TransferId, update::Transfer> m_started;
};
