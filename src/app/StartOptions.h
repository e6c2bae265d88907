#pragma once

#include <optional>
#include <string>

namespace app
{

// What the command line asks of this run; nothing set keeps the remembered choices.
struct StartOptions {
    std::optional<std::string> adapter{};        // --adapter NAME|ADDRESS|all
    std::optional<std::string> firmwareFolder{}; // --firmware-dir DIR
};

} // namespace app
