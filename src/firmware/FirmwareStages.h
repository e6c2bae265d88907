#pragma once

#include "protocol/FirmwareFiles.h"

#include <array>
#include <string_view>

namespace firmware
{

// The files a module fetches and flashes one after the other. A completed
// transfer is booked to the first requested stage in this order; each stage's
// countdown fills the flashing gauge over its expected flashing time in
// one-second ticks.
struct FirmwareStage {
    std::string_view fileName;
    int flashSeconds;
};

// In the order of protocol::kStageFiles.
inline constexpr std::array<FirmwareStage, protocol::kStageFiles.size()> kFirmwareStages = {{
    {protocol::kStageFiles[0], protocol::kStageFlashSeconds[0]}, // "Image"
    {protocol::kStageFiles[1], protocol::kStageFlashSeconds[1]}, // "Firmware.img"
    {protocol::kStageFiles[2], protocol::kStageFlashSeconds[2]}, // "burnin.bin"
    {protocol::kStageFiles[3], protocol::kStageFlashSeconds[3]}, // "armboot.bin"
    {protocol::kStageFiles[4], protocol::kStageFlashSeconds[4]}, // "cod_control.dat"
}};

// The request for protocol::kEndMarker ends an update run; it belongs to no stage.

inline constexpr std::string_view kSeparatorLine = "@====================================@";

} // namespace firmware
