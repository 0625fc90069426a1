#pragma once
// The one application state: the store and the registries of live things.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "kelo/pty/local_pty.hpp"
#include "kelo/ssh/forward.hpp"
#include "kelo/ssh/sftp.hpp"
#include "kelo/ssh/shell.hpp"
#include "kelo/ssh/target.hpp"
#include "kelo/store/store.hpp"
#include "state/registry.hpp"

namespace kelo_desktop_lib::state {

// A running terminal. Dropping it ends it: an SSH shell's queue closes, a
// local shell is killed.
struct Session {
    std::variant<kelo_ssh::ShellHandle, std::unique_ptr<kelo_pty::LocalPty>> terminal;
};

// A running forward. Dropping it stops the forward. `generation` tells it
// apart from a later forward of the same rule.
struct RunningForward {
    kelo_ssh::forward::ForwardHandle handle;
    std::uint64_t generation = 0;
};

// The one-shot answer of a host-key question.
using HostKeyAnswer = std::function<void(bool accept)>;

using Sessions = Registry<std::shared_ptr<Session>>;

struct AppState {
    std::shared_ptr<kelo_store::Store> store;
    std::shared_ptr<Sessions> sessions = std::make_shared<Sessions>();
    std::shared_ptr<Registry<HostKeyAnswer>> pending_host_keys = std::make_shared<Registry<HostKeyAnswer>>();
    std::shared_ptr<Registry<std::shared_ptr<kelo_ssh::sftp::Sftp>>> sftps =
        std::make_shared<Registry<std::shared_ptr<kelo_ssh::sftp::Sftp>>>();
    std::shared_ptr<Registry<std::shared_ptr<RunningForward>>> running_forwards =
        std::make_shared<Registry<std::shared_ptr<RunningForward>>>();

    // Sends an application-wide event with its payload as compact JSON text
    // to the page; set by the start-up, any thread. Unset: events are dropped.
    std::function<void(std::string_view event, std::string json_text)> emit;

    // Requested once, when the application ends: every connection made with
    // `connect_options` (connecting or live) ends, and questions are refused.
    std::stop_source ending;
    // Time limits of connections; tests shorten them.
    kelo_ssh::ConnectOptions connect_options{.cancel = ending.get_token()};
    std::chrono::milliseconds host_key_answer_limit{std::chrono::seconds(300)};
    std::chrono::milliseconds os_probe_limit{std::chrono::seconds(5)};

    static std::shared_ptr<AppState> create(std::shared_ptr<kelo_store::Store> store) {
        auto s = std::make_shared<AppState>();
        s->store = std::move(store);
        return s;
    }

    // The application's end: ends what the commands started and still runs
    // (connections being made and their questions, terminals, file sessions
    // with their transfers, forwards), so that every task returns soon. The
    // store is left alone: a write under way completes. Any thread, once or more.
    void end_all();
};

}  // namespace kelo_desktop_lib::state
