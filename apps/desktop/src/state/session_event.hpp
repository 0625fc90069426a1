#pragma once
// The JSON events of one connecting operation or terminal, sent on its event
// channel: compact, "type" first, every field present.

#include <cstdint>
#include <optional>
#include <string>

namespace kelo_desktop_lib::state::session_event {

std::string status(const char* status);  // "connecting" or "connected"
std::string host_key(const std::string& request_id, const std::string& host, std::uint16_t port,
                     const std::string& key_type, const std::string& fingerprint,
                     const std::optional<std::string>& previous_fingerprint);
std::string closed(const std::optional<std::string>& reason);

}  // namespace kelo_desktop_lib::state::session_event
