#pragma once

namespace mgmt {

// The modules listen on the client port for commands; the host receives their
// replies on the server port.
inline constexpr int kClientPort = 8000;
inline constexpr int kServerPort = 8002;

} // namespace mgmt
