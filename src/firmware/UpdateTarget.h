#pragma once

#include "protocol/ExchangeSlots.h"

#include <optional>
#include <string>

namespace platform
{
class SortedListView;
} // namespace platform

namespace firmware
{

// The module an update command names, by its MAC text, with what the log says of it.
struct UpdateTarget {
    std::string id;
    std::string ip;
    std::string mac; // as sent: the first 17 bytes go into the command

    // The module the user sees: the row selected in the update list, else its only
    // row; with no row listed, the last reply (whose MAC text may be zero bytes
    // after a search that has had no reply yet). Nullopt when several modules are
    // listed and none is selected: the user has to choose.
    static std::optional<UpdateTarget> choose(const platform::SortedListView& updateList,
                                              const protocol::ExchangeSlots& exchange);
};

} // namespace firmware
