#pragma once
// The runtime of the asynchronous commands: tasks on an elastic pool of
// threads the pool owns. A task may block (a connect waits up to 20 s, a
// host-key question up to 300 s), so when every thread is busy and a task has
// waited a moment, a new thread starts; threads left idle for a while end.
// Destroying the pool drops the tasks not yet started and joins every thread
// once its task has returned.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace kelo_desktop_lib {

class TaskPool {
public:
    // Threads started at once when no thread is idle: enough for the quick
    // commands of a busy page without waiting.
    static constexpr std::size_t core_threads = 4;
    // Beyond the core, a task waits this long for a thread to come free
    // before another one is started (so a burst of short tasks does not
    // start a thread each, while blocking ones never starve the others).
    static constexpr std::chrono::milliseconds growth_delay{5};
    // How long an idle thread waits for work before it ends.
    static constexpr std::chrono::seconds idle_limit{30};

    TaskPool() = default;
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    ~TaskPool();

    void spawn(std::function<void()> task);

    // Threads alive now (for tests).
    std::size_t workers() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Queued {
        std::function<void()> task;
        Clock::time_point since;
    };

    void start_worker_locked();
    // Joins the threads that have ended on their own.
    void reap_locked();
    void work(std::list<std::jthread>::iterator self);
    void supervise();

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable waiting_;  // wakes the supervisor
    std::deque<Queued> queue_;
    std::size_t workers_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::list<std::jthread> threads_;
    std::vector<std::list<std::jthread>::iterator> ended_;  // of threads_, not yet joined
    std::jthread supervisor_;
};

}  // namespace kelo_desktop_lib
