#pragma once

#include <array>
#include <string_view>

namespace protocol
{

// The files a module fetches over TFTP after an update command, in the order it
// flashes them, and the file whose request tells the host that the update is done.
inline constexpr std::array<std::string_view, 5> kStageFiles = {"Image", "Firmware.img", "burnin.bin", "armboot.bin",
                                                                "cod_control.dat"};
inline constexpr std::string_view kEndMarker = "device_OK";

} // namespace protocol
