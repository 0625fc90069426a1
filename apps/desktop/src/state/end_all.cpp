// What the application's end stops.

#include "state/state.hpp"

namespace kelo_desktop_lib::state {

void AppState::end_all() {
    // Connections under way fail, live ones disconnect: their shells, file
    // sessions (transfers fail as on a lost connection), forwards and the
    // waits on them end. Host-key questions are refused.
    ending.request_stop();
    // Local terminals are this process's children: they are hung up and reaped.
    for (const auto& id : sessions->keys()) {
        auto session = sessions->take(id);
        if (!session) continue;
        if (auto* local = std::get_if<std::unique_ptr<kelo_pty::LocalPty>>(&(*session)->terminal)) (*local)->close();
    }
    // Ended here too, not only through their connections: a call under way
    // then fails at once, before the disconnect has gone out.
    for (const auto& id : sftps->keys()) {
        if (auto sftp = sftps->take(id)) (*sftp)->end();
    }
    for (const auto& id : running_forwards->keys()) {
        if (auto forward = running_forwards->take(id)) (*forward)->handle.stop();
    }
}

}  // namespace kelo_desktop_lib::state
