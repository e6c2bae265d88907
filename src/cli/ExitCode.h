#pragma once

#include <stdexcept>
#include <string>

namespace cli
{

// What zdv's exit status says; `zdv --help` lists them.
enum class ExitCode : int {
    Success = 0,
    UpdateFailed = 1,    // a target did not fetch "device_OK"
    Usage = 2,           // an unknown option, a missing or malformed argument
    NoModule = 3,        // none answered or matches search --id, none or more than one with that MAC or IP address
    NetworkFailure = 4,  // no such adapter, a port in use or not allowed, a failed send
    FirmwareMissing = 5, // the firmware folder, "Firmware.img" or "device_OK" missing
    NotVerified = 6,     // set-ip: the module did not answer with its new settings from its old or new address
    Cancelled = 130,     // Ctrl+C
};

// A failure that ends the program: its message goes to standard error as one
// line, and its code is the exit status.
class CliError : public std::runtime_error
{
  public:
    CliError(ExitCode code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    ExitCode code() const { return m_code; }

  private:
    ExitCode m_code;
};

} // namespace cli
