// Any datagram may arrive on the reply port. Feeds fuzzed datagrams through
// the reply handling, then on as the main window would: the listed row, the IP
// setup command built from it, the update command from the slots. Checks that
// the rules hold and (under the sanitizers) that no buffer is overrun.
#include "protocol/Commands.h"
#include "protocol/DiscoveryReply.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool sameSlot(const protocol::ExchangeSlots& a, const protocol::ExchangeSlots& b, int slot)
{
    const std::size_t at = static_cast<std::size_t>(slot) * protocol::kSlotSize;
    return std::equal(a.begin() + at, a.begin() + at + protocol::kSlotSize, b.begin() + at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the old slot contents: zero, or no zero byte at all,
    // which makes every slot text run on to the end of the 160 bytes.
    protocol::ExchangeSlots slots;
    slots.fill(data[0] & 1 ? 0xA5 : 0);
    protocol::resetUpdateSelection(slots);
    const std::string_view datagram(reinterpret_cast<const char*>(data) + 1, size - 1);

    const protocol::ExchangeSlots before = slots;
    const protocol::ReplyReading reading = protocol::readDiscoveryReply(datagram, slots);

    check(reading.text.size() <= datagram.size());
    check(reading.text.find('\0') == std::string::npos);
    check(datagram.substr(0, reading.text.size()) == reading.text);
    check(reading.text.size() == datagram.size() || datagram[reading.text.size()] == '\0');
    check(sameSlot(slots, before, protocol::UpdateSelectionSlot));
    if (reading.accepted) {
        check(reading.text.size() >= 126);
        check(reading.text.compare(120, 6, "zemta:") == 0);
    } else {
        for (int slot : {1, 2, 3, 4, 5, 7})
            check(sameSlot(slots, before, slot));
    }

    const protocol::DeviceRow row = protocol::deviceRow(slots);
    check(row.caption.size() <= 140 && row.mac.size() <= 60);

    const std::string command = protocol::buildIpSetupCommand({row.caption, row.ip, row.mask, row.gateway, row.mac});
    check(command.size() == protocol::kCommandSize);
    check(command.find('\0') == std::string::npos); // slot texts hold no zero byte
    const auto parsed = protocol::parseIpSetupCommand(command);
    check(parsed.has_value());
    check(row.caption.starts_with(parsed->id));

    const std::string update = protocol::buildUpdateCommand(slots, "10.99.0.1");
    check(update.size() == protocol::kCommandSize);
    check(update.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);

    // A datagram is never a command of ours, but the module side parses these.
    protocol::parseIpSetupCommand(datagram);
    return 0;
}
