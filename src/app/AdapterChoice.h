#pragma once

#include "discovery/Answer.h"
#include "transport/HostAdapters.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace platform
{
class RefreshingComboBox;
} // namespace platform

namespace app
{

// The network adapter the modules are searched on. By default the last IPv4
// address of the first adapter that is up and has one; the user can pick any
// adapter with an IPv4 address from the device page's list, or "All adapters" (a
// search on every one, each command leaving on the adapter its module answered
// on), which is remembered by name ("all") for the next start.
class AdapterChoice
{
  public:
    struct Views {
        platform::RefreshingComboBox* adapterBox; // the adapter in use, and the others to pick from
        QLabel* noticeLabel;                      // says when the remembered adapter is not there
    };

    // useChoice binds the program to the adapters chosen, and throws when it cannot.
    AdapterChoice(Views views, std::function<void()> useChoice);

    // Takes the adapter to start with: the command line's ("all" for every
    // adapter), else the remembered one while it exists, else the default. An
    // unknown command-line adapter gets one line on standard error listing the
    // adapters there are.
    void start(const std::optional<std::string>& requested);
    // The host address of the one adapter chosen; empty for all adapters, or when there is none.
    const std::string& hostAddress() const { return m_address; }
    // What a search goes out on: the adapter chosen, or every adapter there is now.
    std::vector<discovery::SearchAdapter> searchAdapters() const;
    // Reads the system's adapters into the list, the one in use selected.
    void refresh();
    // The user picked a row: the program re-binds to its adapters; once that has
    // worked the choice is remembered.
    void choose(int row);

  private:
    void use(const transport::HostAdapter& adapter, const std::string& address);
    void useAll();

    Views m_views;
    std::function<void()> m_useChoice;
    std::vector<transport::HostAdapter> m_adapters; // as last read; empty when they cannot be read
    std::string m_name;                             // of the adapter in use, "all", or empty when there is none
    std::string m_address;
};

} // namespace app
