#pragma once

namespace cli
{

// Ctrl+C (SIGINT), SIGTERM and SIGHUP (a dropped SSH session), taken as a request
// to stop cleanly: from install() on they no longer end the process, requested()
// says whether one came.
class Interruption
{
  public:
    static void install();
    static bool requested();
};

} // namespace cli
