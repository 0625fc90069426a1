#pragma once
// Opening a pseudo-terminal pair.

#include <cstdint>

#include "kelo/core/error.hpp"
#include "unique_fd.hpp"

namespace kelo_pty::detail {

struct PtyPair {
    UniqueFd master;
    UniqueFd slave;
};

// Both sides close on exec, so no other child started meanwhile inherits them.
// The master is non-blocking: a write must be able to give up on a terminal
// that went away (a blocked write to a master never wakes when the last slave
// side closes).
kelo_core::Result<PtyPair> open_pty_pair(std::uint16_t cols, std::uint16_t rows);

kelo_core::Result<void> set_window_size(int master, std::uint16_t cols, std::uint16_t rows);

// The operating system's text for an errno value.
std::string os_text(int error);

}  // namespace kelo_pty::detail
