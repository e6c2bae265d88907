#pragma once

namespace protocol
{

// The modules listen for commands on the command port; the host receives their
// replies on the reply port.
inline constexpr int kCommandPort = 8000;
inline constexpr int kReplyPort = 8002;

} // namespace protocol
