#pragma once

#include "FirmwareFiles.h"
#include "Unit1.h"

#include <array>
#include <string_view>

// The files a module fetches and flashes one after the other. A completed
// transfer is booked to the first requested stage in this order; each stage's
// countdown fills CGauge2 over its expected flashing time in one-second ticks.
struct FirmwareStage {
    std::string_view fileName;
    QTimer* TForm1::*countdown;
    int maximum;
};

// In the order of mgmt::kStageFiles: "Image", "Firmware.img", "burnin.bin",
// "armboot.bin", "cod_control.dat".
inline constexpr std::array<FirmwareStage, mgmt::kStageFiles.size()> firmwareStages = {{
    {mgmt::kStageFiles[0], &TForm1::ImageTimer, 120},
    {mgmt::kStageFiles[1], &TForm1::romfsTimer, 40},
    {mgmt::kStageFiles[2], &TForm1::burninTimer, 25},
    {mgmt::kStageFiles[3], &TForm1::armbootTimer, 15},
    {mgmt::kStageFiles[4], &TForm1::tableTimer, 9},
}};

// The request for mgmt::kEndMarker ends an update run; it belongs to no stage.

inline constexpr std::string_view separatorLine = "@====================================@";
