#pragma once
// Port-forwarding rules and the forwards running now.

#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ipc/error.hpp"
#include "ipc/inputs.hpp"
#include "ipc/page_channel.hpp"
#include "kelo/core/records.hpp"
#include "state/state.hpp"

namespace kelo_desktop_lib::cmd_forwards {

template <class T>
using CmdResult = std::expected<T, error::CommandError>;

// The payload of the application-wide event "forward-stopped".
struct ForwardStopped {
    std::string id;
    std::optional<std::string> reason;  // none after a stop on request
    std::string to_json_text() const;
};

CmdResult<std::vector<kelo_core::Forward>> forwards_list(state::AppState& st);
CmdResult<kelo_core::Forward> forward_save(state::AppState& st, ForwardInput input);
// Stops the rule's forward when it runs, then deletes the rule.
CmdResult<void> forward_delete(state::AppState& st, std::string id);

// Connects on the rule's host and starts its forward; answers at once when
// the rule runs already.
CmdResult<void> forward_start(state::AppState& st, std::string id, connect::ConnRequest request,
                              PageChannelPtr on_event);
// Stops the rule's forward when it runs; "forward-stopped" follows once it
// has ended.
CmdResult<void> forward_stop(state::AppState& st, std::string id);
// The rule ids of the running forwards, in no particular order.
std::vector<std::string> forwards_active(state::AppState& st);

// The stop callback of one started forward: sets `ended`, takes its entry
// out of the registry (unless a later forward of the rule has replaced it,
// which keeps running and is not announced as stopped) and sends
// "forward-stopped".
kelo_ssh::forward::OnStop on_stop(state::AppState& st, std::string id, std::uint64_t generation,
                                  std::shared_ptr<std::atomic<bool>> ended);

}  // namespace kelo_desktop_lib::cmd_forwards
