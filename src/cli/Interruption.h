#pragma once

namespace cli
{

// Ctrl+C (SIGINT), SIGTERM and SIGHUP (a dropped SSH session), taken as a request
// to stop cleanly: from install() on they no longer end the process, requested()
// says whether one came. So is output that can no longer be written: SIGPIPE is
// ignored, and a failed write to standard output or error (`zdv ... | head`)
// counts as an interruption, so that a run still ends with its report.
class Interruption
{
  public:
    static void install();
    static bool requested();
};

} // namespace cli
