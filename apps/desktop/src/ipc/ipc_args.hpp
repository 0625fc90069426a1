#pragma once
// Reading a command's arguments from the request's JSON object, by key and
// type. A failure is the plain text the page receives after
// "invalid args `<key>` for command `<name>`: ".

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kelo/core/json_scan.hpp"

namespace kelo_desktop_lib::ipc {

using nlohmann::json;

template <class T>
using ArgResult = std::expected<T, std::string>;

// The arguments object of one request. Any text is accepted: what is not a
// JSON object reads as an object without keys. A member nested deeper than
// kelo_core::max_json_nesting is never parsed; reading it fails with
// `too_deep_text`.
class Args {
public:
    static Args parse(std::string_view text);

    const json* find(std::string_view key) const;
    bool too_deep(std::string_view key) const;
    // The first member name given twice in the object at `path` ("" is the
    // arguments object, "/input" the record under "input", "/request/quick"
    // one inside it; array elements are "#").
    const std::string* duplicate(std::string_view path) const;

private:
    json object_ = json::object();
    std::map<std::string, std::string, std::less<>> duplicates_;
    std::set<std::string, std::less<>> too_deep_;
};

inline constexpr const char* too_deep_text = "nested more than 128 levels deep";
static_assert(kelo_core::max_json_nesting == 128, "too_deep_text names the bound");

// Type descriptions used in the reader's messages.
std::string describe(const json& v);
std::string invalid_type(const json& v, std::string_view expected);
std::string invalid_value(const json& v, std::string_view expected);

ArgResult<std::string> read_text(const json& v);
ArgResult<std::optional<std::string>> read_optional_text(const json& v);
ArgResult<bool> read_bool(const json& v);
ArgResult<std::uint16_t> read_u16(const json& v);
ArgResult<std::uint32_t> read_u32(const json& v);

// The fields of a record argument, given as an object (by name; unknown
// names ignored) or as an array of exactly its fields in order.
class Fields {
public:
    // `path` locates the record in the arguments (see Args::duplicate).
    static ArgResult<Fields> of(const json& v, const Args& args, const std::string& path, std::string_view record,
                                std::size_t count);

    // The value of a field; absent (nullptr) when the object lacks it.
    const json* get(std::size_t index, const char* name) const;
    ArgResult<const json*> required(std::size_t index, const char* name) const;

private:
    const json* value_ = nullptr;
};

}  // namespace kelo_desktop_lib::ipc
