#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace kelo_shell::detail {

// Compact JSON text. Invalid UTF-8 in strings becomes U+FFFD instead of
// throwing, so a stray byte in a message cannot break the bridge.
inline std::string to_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kelo_shell::detail
