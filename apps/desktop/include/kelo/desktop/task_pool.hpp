#pragma once
// The runtime of the asynchronous commands: detached tasks on an elastic pool
// of plain threads. A task may block (a connect waits up to 20 s, a host-key
// question up to 300 s), so a new thread starts whenever every thread is
// busy, and threads left idle for a while end.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kelo_desktop_lib {

class TaskPool {
public:
    // How long an idle worker waits for work before it ends.
    static constexpr std::chrono::seconds idle_limit{30};

    TaskPool() = default;
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    // The pool lives for the whole process; workers are detached.
    ~TaskPool() = default;

    void spawn(std::function<void()> task);

    // Threads alive now (for tests).
    std::size_t workers() const;

private:
    void work();

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::size_t workers_ = 0;
    std::size_t idle_ = 0;
};

}  // namespace kelo_desktop_lib
