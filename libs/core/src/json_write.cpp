/*
 * Builds the JSON form of an auth method and turns JSON values into compact text. A visitor writes
 * "kind" for each variant, and only a key adds further members.
 */
#include "kelo/core/json.hpp"

namespace kelo_core {
namespace {

// An absent value becomes null instead of being left out, so a key is written with the same three
// members every time.
template <class T>
Json opt(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

struct AuthWriter {
    Json operator()(const AuthPassword&) const { return Json{{"kind", "password"}}; }
    Json operator()(const AuthAgent&) const { return Json{{"kind", "agent"}}; }
    Json operator()(const AuthKey& k) const {
        return Json{{"kind", "key"}, {"path", opt(k.path)}, {"keyId", opt(k.key_id)}};
    }
};

}  // namespace

Json to_json(const AuthMethod& v) { return std::visit(AuthWriter{}, v); }

// Invalid UTF-8 never makes writing fail: it is replaced by U+FFFD.
std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string dump(const nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace kelo_core
