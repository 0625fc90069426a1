/*
 * Opens SSH and local terminals, then feeds, resizes and closes them through a registry keyed by
 * session id. Opening ties the terminal to the page's channels, enters it in the registry and only
 * then reports "connected". Later commands look the session up by id and treat one that is gone as
 * nothing to do, not as an error. Host-key answers are matched to their waiting question by
 * request id.
 */
#include "commands/sessions/cmd_sessions.hpp"

#include "connect/connect.hpp"
#include "kelo/core/os_detect.hpp"
#include "kelo/core/text.hpp"
#include "kelo/core/uuid.hpp"
#include "state/channel_sink.hpp"
#include "state/session_event.hpp"

namespace kelo_desktop_lib::cmd_sessions {
namespace {

// Copies the shared pointer out of the registry, so the session stays alive for the caller even if
// it is closed meanwhile. The result is null when the callback does not run.
std::shared_ptr<state::Session> find(state::AppState& st, const std::string& id) {
    std::shared_ptr<state::Session> found;
    st.sessions->with(id, [&](std::shared_ptr<state::Session>& s) { found = s; });
    return found;
}

}  // namespace

std::optional<std::string> os_from_probe(std::string_view output) {
    std::string text = kelo_core::make_valid_utf8(output);
    std::string_view all(text);
    auto split = all.find("---");
    // Without the separator, all the output is taken as the uname part.
    if (split == std::string_view::npos) return kelo_core::detect_os(all, "");
    // "Linux\n---\nID=debian\n" splits at 6 into "Linux\n" and, 3 characters further on,
    // "\nID=debian\n".
    return kelo_core::detect_os(all.substr(0, split), all.substr(split + 3));
}

CmdResult<Opened> session_open_ssh(state::AppState& st, connect::ConnRequest request, std::uint32_t cols,
                                   std::uint32_t rows, PageChannelPtr on_data, PageChannelPtr on_event) {
    on_event->send_json(state::session_event::status("connecting"));
    auto opened = connect::open(st, request, on_event);
    if (!opened) return std::unexpected(opened.error());

    std::optional<std::string> os;
    // A failed probe only leaves `os` empty; the session opens all the same.
    if (auto probe = opened->conn.exec(os_probe, st.os_probe_limit)) os = os_from_probe(probe->stdout_bytes);
    // Stored only when there is a host record, a system was detected and it differs from the
    // recorded one. A failure to store it does not stop the session.
    if (opened->host && os && opened->host->os != os) (void)st.store->set_host_os(opened->host->id, *os);

    // Made before the shell is opened, because the sink carries the id.
    std::string id = kelo_core::new_uuid();
    auto sink = std::make_shared<state::ChannelSink>(id, on_data, on_event, st.sessions);
    auto shell = opened->conn.open_shell(cols, rows, sink, std::make_shared<state::ChannelFlow>(on_data));
    if (!shell) return std::unexpected(CommandError::from_connect(shell.error()));
    // Must come before "connected" is sent: input arriving for an id not yet registered would be
    // dropped by session_write.
    st.sessions->insert(id, std::make_shared<state::Session>(state::Session{std::move(*shell)}));
    on_event->send_json(state::session_event::status("connected"));
    return Opened{id, os};
}

CmdResult<Opened> session_open_local(state::AppState& st, std::uint16_t cols, std::uint16_t rows,
                                     PageChannelPtr on_data, PageChannelPtr on_event) {
    std::string id = kelo_core::new_uuid();
    auto sink = std::make_shared<state::ChannelSink>(id, on_data, on_event, st.sessions);
    auto pty = kelo_pty::LocalPty::spawn(cols, rows, sink, std::make_shared<state::ChannelFlow>(on_data));
    if (!pty) return std::unexpected(CommandError::from_chain(pty.error()));
    st.sessions->insert(id, std::make_shared<state::Session>(state::Session{std::move(*pty)}));
    on_event->send_json(state::session_event::status("connected"));
    // No probe runs for a local terminal, so it reports no operating system.
    return Opened{id, std::nullopt};
}

CmdResult<void> session_write(state::AppState& st, std::string id, std::string data) {
    auto session = find(st, id);
    // Input for a session that has already gone is dropped and counts as success.
    if (!session) return {};
    if (auto* shell = std::get_if<kelo_ssh::ShellHandle>(&session->terminal)) {
        shell->write(std::move(data));
        return {};
    }
    // A local write may block while the program reads no input; the registry
    // is not locked meanwhile.
    auto& pty = std::get<std::unique_ptr<kelo_pty::LocalPty>>(session->terminal);
    if (auto r = pty->write(data); !r) return std::unexpected(CommandError::from_chain(r.error()));
    return {};
}

CmdResult<void> session_resize(state::AppState& st, std::string id, std::uint16_t cols, std::uint16_t rows) {
    auto session = find(st, id);
    if (!session) return {};
    if (auto* shell = std::get_if<kelo_ssh::ShellHandle>(&session->terminal)) {
        shell->resize(cols, rows);
        return {};
    }
    auto& pty = std::get<std::unique_ptr<kelo_pty::LocalPty>>(session->terminal);
    if (auto r = pty->resize(cols, rows); !r) return std::unexpected(CommandError::from_chain(r.error()));
    return {};
}

std::nullptr_t session_close(state::AppState& st, std::string id) {
    // Taken out of the registry before it is closed, so a second close finds nothing and later
    // writes are ignored.
    auto entry = st.sessions->take(id);
    if (!entry) return nullptr;
    if (auto* shell = std::get_if<kelo_ssh::ShellHandle>(&(*entry)->terminal)) {
        shell->close();
    } else {
        std::get<std::unique_ptr<kelo_pty::LocalPty>>((*entry)->terminal)->close();
    }
    return nullptr;
}

std::nullptr_t hostkey_respond(state::AppState& st, std::string request_id, bool accept) {
    // An answer to a question no longer waiting does nothing.
    if (auto answer = st.pending_host_keys->take(request_id)) (*answer)(accept);
    return nullptr;
}

}  // namespace kelo_desktop_lib::cmd_sessions
