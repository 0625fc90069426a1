#pragma once
// The page passes a per-call channel among a request's arguments as
// {"__channel": id}; this reads that form wherever an argument may hold one.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace kelo_core {

// The channel id, or nothing when `value` is no channel reference. Page
// channel ids are positive integers that a JavaScript number holds exactly.
inline std::optional<std::uint64_t> channel_ref(const nlohmann::json& value) {
    constexpr std::uint64_t max_id = (std::uint64_t{1} << 53) - 1;
    const auto it = value.is_object() ? value.find("__channel") : value.end();
    if (it == value.end() || !it->is_number_unsigned()) return std::nullopt;
    const auto id = it->get<std::uint64_t>();
    if (id == 0 || id > max_id) return std::nullopt;
    return id;
}

}  // namespace kelo_core
