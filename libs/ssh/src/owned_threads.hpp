#pragma once
// The library's threads that outlive the call that starts them (a
// connection's loop, a name lookup): one group, ended at exit, so none
// outlives the library (see kelo/core/thread_group.hpp).

#include <functional>
#include <stop_token>

namespace kelo_ssh::detail {

// Runs `body` on a thread of its own; `body` should end soon once its stop
// is requested.
void start_owned_thread(std::function<void(std::stop_token)> body);
// Runs `body`, which cannot be stopped and keeps to what it shares with its
// caller, on a thread of its own that exit does not wait for.
void start_abandonable_thread(std::function<void()> body);

}  // namespace kelo_ssh::detail
