#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace transport
{
struct Datagram;
} // namespace transport

namespace modsim
{

// The simulator's log on standard output: one line per event, flushed at once
// so a test or a user watching a pipe sees each line as it happens. Module
// threads write concurrently, hence the lock around each whole line.
class DatagramLog
{
  public:
    // "[m1] recv 10.99.0.1:40123 9 "zemta_02:"" for every datagram a module receives.
    void received(std::string_view module, const transport::Datagram& datagram);
    // "[m1] <text>" for what the module did about it.
    void note(std::string_view module, std::string_view text);
    // A line without a module prefix.
    void line(std::string_view text);

  private:
    std::mutex m_mutex;
};

// The bytes as one printable line: printable ASCII as is, quote and backslash
// escaped, \r \n \t \0 by name, every other byte as \xHH.
std::string printable(std::string_view bytes);

} // namespace modsim
