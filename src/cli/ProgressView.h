#pragma once

#include "cli/FirmwareServer.h"
#include "cli/ModuleUpdate.h"

#include <cstdio>
#include <string>
#include <vector>

namespace cli
{

// How an update run shows its progress, one line per module: stage, file
// percentage and flashing countdown. On a terminal the lines are redrawn in place
// as a live bar; otherwise a plain line is written as each event happens.
class ProgressView
{
  public:
    ProgressView(std::FILE* out, bool live);

    // A transfer event of a module (plain lines only).
    void event(const ModuleUpdate& module, const Transfer& transfer);
    // A module finished: done, failed or cancelled (plain lines only).
    void finished(const ModuleUpdate& module);
    // Draws every module's line afresh (live only); running: the transfers now.
    void redraw(const std::vector<ModuleUpdate>& modules, const std::vector<Transfer>& running,
                ModuleUpdate::Clock::time_point now);

    bool live() const { return m_live; }

  private:
    void line(const ModuleUpdate& module, const std::string& text);

    std::FILE* m_out;
    bool m_live;
    std::size_t m_drawn = 0; // lines of the last redraw
};

} // namespace cli
