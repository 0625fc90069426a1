#pragma once
// The one application state: the store and the registries of live things.

#include <functional>
#include <memory>
#include <string>

#include "kelo/desktop/registry.hpp"
#include "kelo/store/store.hpp"

namespace kelo_desktop_lib::state {

struct Session;        // a running terminal (SSH or local)
struct SftpSession;    // an open SFTP session with its own connection
struct RunningForward; // the stop handle of a running forward

// The one-shot answer of a host-key question.
using HostKeyAnswer = std::function<void(bool accept)>;

struct AppState {
    std::shared_ptr<kelo_store::Store> store;
    std::shared_ptr<Registry<std::shared_ptr<Session>>> sessions = std::make_shared<Registry<std::shared_ptr<Session>>>();
    std::shared_ptr<Registry<HostKeyAnswer>> pending_host_keys = std::make_shared<Registry<HostKeyAnswer>>();
    std::shared_ptr<Registry<std::shared_ptr<SftpSession>>> sftps =
        std::make_shared<Registry<std::shared_ptr<SftpSession>>>();
    std::shared_ptr<Registry<std::shared_ptr<RunningForward>>> running_forwards =
        std::make_shared<Registry<std::shared_ptr<RunningForward>>>();

    static std::shared_ptr<AppState> create(std::shared_ptr<kelo_store::Store> store) {
        auto s = std::make_shared<AppState>();
        s->store = std::move(store);
        return s;
    }
};

}  // namespace kelo_desktop_lib::state
