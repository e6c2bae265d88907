#pragma once

#include "cli/FirmwareServer.h"
#include "cli/ModuleUpdate.h"
#include "cli/ProgressView.h"

#include <chrono>
#include <string>
#include <vector>

namespace cli
{

// The modules of one update, followed through the firmware server's events until
// each has finished, or until Ctrl+C. A transfer to an address that is no target's
// is kept apart (a module's boot loader may ask from another address). Once a
// module has been sent "device_OK", the host forgets its hardware address, as the
// window does, so it is learnt afresh after the module restarts (root only; the
// outcome is ignored).
class UpdateRun
{
  public:
    UpdateRun(FirmwareServer& server, std::string hostAddress, const std::vector<protocol::DeviceRow>& targets,
              std::chrono::seconds timeout, ProgressView& view);

    // Follows the run until every module has finished (true) or an interruption came (false).
    bool follow();
    // Closes the server: the transfers still running end, the modules not finished are cancelled.
    void close();

    const std::vector<ModuleUpdate>& modules() const { return m_modules; }
    const std::vector<Transfer>& others() const { return m_others; }
    bool allDone() const;

  private:
    void takeEvents();
    bool allFinished() const;
    void noteFinished(ModuleUpdate& module, bool wasFinished);

    FirmwareServer& m_server;
    std::string m_hostAddress;
    std::chrono::seconds m_timeout;
    ProgressView& m_view;
    std::vector<ModuleUpdate> m_modules;
    std::vector<Transfer> m_others;
};

} // namespace cli
