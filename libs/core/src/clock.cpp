/*
 * Converts system-clock times to whole milliseconds since the epoch, dropping fractions (1999 µs
 * gives 1) and giving 0 for earlier times.
 */
#include "kelo/core/clock.hpp"

namespace kelo_core {

std::int64_t to_epoch_ms(std::chrono::system_clock::time_point t) {
    auto since = t.time_since_epoch();
    if (since < std::chrono::system_clock::duration::zero()) return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

std::int64_t now_ms() { return to_epoch_ms(std::chrono::system_clock::now()); }

}  // namespace kelo_core
