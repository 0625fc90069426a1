#include "envelope.hpp"

#include <nlohmann/json.hpp>

#include "kelo/core/json_scan.hpp"

namespace kelo_shell::detail {
namespace {

// A member's value when it is a JSON string.
std::optional<std::string> string_value(std::string_view value) {
    if (value.empty() || value.front() != '"') return std::nullopt;
    auto parsed = nlohmann::json::parse(value, nullptr, false);
    if (!parsed.is_string()) return std::nullopt;
    return parsed.get<std::string>();
}

}  // namespace

std::optional<Envelope> read_envelope(std::string_view text) {
    auto members = kelo_core::json_object_members(text);
    if (!members) return std::nullopt;
    std::optional<std::string> kind;
    std::optional<std::string> name;
    std::string_view args = "{}";
    // The bridge writes plain keys; a repeated one counts by its last value.
    for (const auto& m : *members) {
        if (m.key == "kind") {
            kind = string_value(m.value);
        } else if (m.key == "name") {
            name = string_value(m.value);
        } else if (m.key == "args") {
            args = m.value == "null" ? std::string_view("{}") : m.value;
        }
    }
    if (!kind || (*kind != "cmd" && *kind != "shell") || !name) return std::nullopt;
    return Envelope{std::move(*kind), std::move(*name), args};
}

}  // namespace kelo_shell::detail
