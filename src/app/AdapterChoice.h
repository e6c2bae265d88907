#pragma once

#include "transport/HostAdapters.h"

#include <functional>
#include <optional>
#include <string>

class QLabel;

namespace platform
{
class RefreshingComboBox;
} // namespace platform

namespace app
{

// The network adapter the modules are reached through. By default the last IPv4
// address of the first adapter that is up and has one; the user can pick any adapter with an IPv4 address
// from the device page's list, which is remembered by name for the next start.
class AdapterChoice
{
  public:
    struct Views {
        platform::RefreshingComboBox* adapterBox; // the adapter in use, and the others to pick from
        QLabel* noticeLabel;                      // says when the remembered adapter is not there
    };

    // useAddress binds the program to a chosen adapter's address, and throws when it cannot.
    AdapterChoice(Views views, std::function<void(const std::string& address)> useAddress);

    // The host address to start with: the command line's adapter, else the
    // remembered one while it exists, else the default. An unknown command-line
    // adapter gets one line on standard error listing the adapters there are.
    std::string startAddress(const std::optional<std::string>& requested);
    // Reads the system's adapters into the list, the one in use selected.
    void refresh();
    // The user picked a row: the program re-binds to its address; once that has
    // worked the adapter is remembered.
    void choose(int row);

  private:
    void use(const transport::HostAdapter& adapter, const std::string& address);

    Views m_views;
    std::function<void(const std::string& address)> m_useAddress;
    std::vector<transport::HostAdapter> m_adapters; // as last read; empty when they cannot be read
    std::string m_name;                             // of the adapter in use; empty when there is none
    std::string m_address;
};

} // namespace app
