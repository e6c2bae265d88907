#pragma once

#include "update/RunEvent.h"
#include "update/UpdateRun.h"

#include <cstdio>
#include <string>

namespace cli
{

// How an update run shows its progress, one line per module: stage, file
// percentage and flashing countdown. On a terminal the lines are redrawn in place
// as a live bar; otherwise a plain line is written as each of a module's events happens.
class ProgressView
{
  public:
    ProgressView(std::FILE* out, bool live);

    // An event of the run (plain lines only; an outsider's shows nothing).
    void event(const update::RunEvent& event, update::Clock::time_point now);
    // Draws every module's line afresh (live only).
    void redraw(const update::UpdateRun& run, update::Clock::time_point now);

  private:
    void line(const update::ModuleRun& module, const std::string& text);

    std::FILE* m_out;
    bool m_live;
    std::size_t m_drawn = 0; // lines of the last redraw
};

} // namespace cli
