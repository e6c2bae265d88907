#pragma once

// The pictures of a device list's rows, as indexes into the row images.
namespace DeviceRowImages
{
inline constexpr int selected = 3;
inline constexpr int device = 4;
} // namespace DeviceRowImages
