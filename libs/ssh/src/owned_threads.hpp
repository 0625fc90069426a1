#pragma once
// Threads that outlive the call that starts them (a connection's loop, a
// name lookup) and still have an owner: one that has ended is joined when
// the next one starts, and at exit every one still running is asked to stop
// and joined, so none outlives the library. A blocking call that cannot be
// stopped (the system's name lookup) is abandoned at exit instead: its thread
// touches nothing but what it shares with its caller, and the process's end
// ends it.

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
