#pragma once
// The receive window our channels offer their server, and when it is topped up.

#include <cstdint>

namespace kelo_ssh::detail {

// libssh offers a fixed 1.28 MB, topped up only once half of it is used,
// which caps a download at about 1 MB per round trip (12 MB/s at 50 ms); this
// window lets about 4 MB be on the way.
inline constexpr std::uint32_t kReceiveWindow = 4 * 1024 * 1024;
// The window is topped up again once this much of it has been used. The
// server learns of the room only a round trip after the bytes left it, so a
// top-up at half the window kept only half of it on the way (40 MB/s at
// 50 ms); an eighth keeps seven eighths of it moving.
inline constexpr std::uint32_t kCreditAfter = kReceiveWindow / 8;

}  // namespace kelo_ssh::detail
