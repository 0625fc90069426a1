#include "state/session_event.hpp"

#include "kelo/core/json.hpp"

namespace kelo_desktop_lib::state::session_event {

using kelo_core::Json;

namespace {
Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
}  // namespace

std::string status(const char* status) { return kelo_core::dump(Json{{"type", "status"}, {"status", status}}); }

std::string host_key(const std::string& request_id, const std::string& host, std::uint16_t port,
                     const std::string& key_type, const std::string& fingerprint,
                     const std::optional<std::string>& previous_fingerprint) {
    return kelo_core::dump(Json{{"type", "hostKey"},
                                {"requestId", request_id},
                                {"host", host},
                                {"port", port},
                                {"keyType", key_type},
                                {"fingerprint", fingerprint},
                                {"previousFingerprint", opt(previous_fingerprint)}});
}

std::string closed(const std::optional<std::string>& reason) {
    return kelo_core::dump(Json{{"type", "closed"}, {"reason", opt(reason)}});
}

}  // namespace kelo_desktop_lib::state::session_event
