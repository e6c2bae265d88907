#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace protocol
{

// The files a module fetches over TFTP after an update command, in the order it
// flashes them, and the file whose request tells the host that the update is done.
inline constexpr std::array<std::string_view, 5> kStageFiles = {"Image", "Firmware.img", "burnin.bin", "armboot.bin",
                                                                "cod_control.dat"};
inline constexpr std::string_view kEndMarker = "device_OK";
// Every file an update run serves: the stage files, then the end marker.
inline constexpr std::array<std::string_view, kStageFiles.size() + 1> kFirmwareFiles = {
    kStageFiles[0], kStageFiles[1], kStageFiles[2], kStageFiles[3], kStageFiles[4], kEndMarker};
// The files a run cannot start without, in the order they are checked.
inline constexpr std::array<std::string_view, 2> kRequiredFiles = {kStageFiles[1], kEndMarker};
// How long a module is expected to flash each stage file once it has it, in seconds.
inline constexpr std::array<int, kStageFiles.size()> kStageFlashSeconds = {120, 40, 25, 15, 9};

// The stage a file name belongs to, by its exact name; none for the end marker and any other name.
inline std::optional<std::size_t> stageOf(std::string_view fileName)
{
    for (std::size_t stage = 0; stage < kStageFiles.size(); ++stage)
        if (fileName == kStageFiles[stage])
            return stage;
    return std::nullopt;
}

// The files an update run serves: the stage files and the end marker.
inline bool isFirmwareFile(std::string_view fileName)
{
    return stageOf(fileName) || fileName == kEndMarker;
}

} // namespace protocol
