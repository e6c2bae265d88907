#pragma once

#include <optional>
#include <string>

// What the command line asks of this run; nothing set keeps the remembered choices.
struct StartOptions {
    std::optional<std::string> adapter{};        // --adapter NAME|ADDRESS
    std::optional<std::string> firmwareFolder{}; // --firmware-dir DIR
};
