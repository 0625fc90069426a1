#pragma once

#include <chrono>
#include <cstdint>

namespace kelo_core {

// Wall-clock milliseconds since the Unix epoch; 0 for a clock before it.
std::int64_t now_ms();
std::int64_t to_epoch_ms(std::chrono::system_clock::time_point t);

}  // namespace kelo_core
