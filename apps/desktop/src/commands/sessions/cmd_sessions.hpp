#pragma once
// Terminal sessions: open over SSH or locally, feed, resize, close; and the
// answer to a host-key question.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "ipc/error.hpp"
#include "ipc/inputs.hpp"
#include "ipc/page_channel.hpp"
#include "kelo/core/json.hpp"
#include "state/state.hpp"

namespace kelo_desktop_lib::cmd_sessions {

using error::CommandError;
template <class T>
using CmdResult = std::expected<T, CommandError>;

struct Opened {
    std::string session_id;
    std::optional<std::string> os;
    static constexpr const char* page_type = "SessionOpened";
    static constexpr std::tuple fields{kelo_core::field("sessionId", &Opened::session_id),
                                       kelo_core::field("os", &Opened::os)};
};

// The remote command that tells the server's operating system.
inline constexpr const char* os_probe = "uname -s 2>/dev/null; echo ---; cat /etc/os-release 2>/dev/null";

// The operating system named by the probe's output.
std::optional<std::string> os_from_probe(std::string_view output);

CmdResult<Opened> session_open_ssh(state::AppState& st, connect::ConnRequest request, std::uint32_t cols,
                                   std::uint32_t rows, PageChannelPtr on_data, PageChannelPtr on_event);
CmdResult<Opened> session_open_local(state::AppState& st, std::uint16_t cols, std::uint16_t rows,
                                     PageChannelPtr on_data, PageChannelPtr on_event);
CmdResult<void> session_write(state::AppState& st, std::string id, std::string data);
CmdResult<void> session_resize(state::AppState& st, std::string id, std::uint16_t cols, std::uint16_t rows);
std::nullptr_t session_close(state::AppState& st, std::string id);
std::nullptr_t hostkey_respond(state::AppState& st, std::string request_id, bool accept);

}  // namespace kelo_desktop_lib::cmd_sessions
