#pragma once

namespace devices
{

// The pictures of a device list's rows, as indexes into the row images.
namespace device_row_images
{
inline constexpr int kSelected = 3;
inline constexpr int kDevice = 4;
} // namespace device_row_images

} // namespace devices
