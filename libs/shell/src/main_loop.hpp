#pragma once
// Handing work to the main thread, the only one that touches the toolkit.
#include <functional>

namespace kelo_shell::detail {

// Queues `task` for a later turn of the main loop. Any thread.
void post_to_main(std::function<void()> task);
// True on the thread that runs the main loop.
bool on_main_thread();

}  // namespace kelo_shell::detail
