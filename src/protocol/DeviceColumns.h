#pragma once

#include "protocol/DiscoveryReply.h"
#include "protocol/ExchangeSlots.h"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace protocol
{

// One column of the device lists. The window's two lists show the columns in
// this order, headed by their captions, and its IP setup dialog labels each
// field with its column's caption; zdv prints them in this order too, its
// table headed by the keys in capitals, its CSV and JSON named by the keys.
struct DeviceColumn {
    std::string_view caption;
    int width; // in the window, in pixels; fixed
    std::string_view key;
    std::string DeviceRow::*field;
    Slot slot; // where the host keeps the last reply's text for it
};

inline constexpr auto kDeviceColumns = std::to_array<DeviceColumn>({
    {"Device ID", 140, "id", &DeviceRow::caption, DeviceIdSlot},
    {"IP Address", 130, "ip", &DeviceRow::ip, IpAddressSlot},
    {"Subnet Mask", 130, "mask", &DeviceRow::mask, SubnetMaskSlot},
    {"Gateway Address", 130, "gateway", &DeviceRow::gateway, GatewaySlot},
    {"MAC Address", 150, "mac", &DeviceRow::mac, MacAddressSlot},
});

// The column that shows a field of the row.
constexpr const DeviceColumn& deviceColumn(std::string DeviceRow::*field)
{
    for (const DeviceColumn& column : kDeviceColumns)
        if (column.field == field)
            return column;
    throw std::logic_error("no device column shows this field");
}

} // namespace protocol
