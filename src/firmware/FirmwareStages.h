#pragma once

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

inline constexpr std::array<FirmwareStage, 5> firmwareStages = {{
    {"Image", &TForm1::ImageTimer, 120},
    {"Firmware.img", &TForm1::romfsTimer, 40},
    {"burnin.bin", &TForm1::burninTimer, 25},
    {"armboot.bin", &TForm1::armbootTimer, 15},
    {"cod_control.dat", &TForm1::tableTimer, 9},
}};

// The file whose request ends an update run; it belongs to no stage.
inline constexpr std::string_view finalFileName = "device_OK";

inline constexpr std::string_view separatorLine = "@====================================@";
