#pragma once
// The one JSON form of every record: compact, members in declaration order,
// every member present (absent optionals as null). AuthMethod and
// SavedSecrets are also read back from the texts the store keeps.

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "kelo/core/error.hpp"
#include "kelo/core/records.hpp"

namespace kelo_core {

using Json = nlohmann::ordered_json;

Json to_json(const AuthMethod& v);

// A record with a field list: its members under their JSON names, in order.
template <HasFields R>
Json to_json(const R& r) {
    auto value = [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (HasFields<T> || std::is_same_v<T, AuthMethod>) {
            return to_json(v);
        } else if constexpr (requires { v.has_value(); *v; }) {
            return v ? Json(*v) : Json(nullptr);  // std::optional
        } else {
            return Json(v);
        }
    };
    Json out = Json::object();
    std::apply([&](const auto&... f) { ((out[f.name] = value(r.*f.member)), ...); }, R::fields);
    return out;
}

// Compact text of any JSON value: control characters escaped, everything
// else (slash and non-ASCII included) written as itself.
std::string dump(const Json& v);
std::string dump(const nlohmann::json& v);

template <class Record>
std::string write(const Record& r) {
    return dump(to_json(r));
}

// Readers. A failure carries the JSON reader's own message.
Result<AuthMethod> read_auth_method(const nlohmann::json& v);
Result<AuthMethod> parse_auth_method(std::string_view text);  // duplicate members fail
Result<SavedSecrets> parse_saved_secrets(std::string_view text);  // duplicate members fail

}  // namespace kelo_core
