#pragma once
// Threads that outlive the call that starts them and still have an owner:
// one that has ended is joined when the next one starts, and when the group
// goes every one still running is asked to stop and joined. A thread whose
// work cannot be stopped (the system's name lookup) may be started as
// abandonable instead: the group's end leaves it to the process's end.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kelo_core {

class ThreadGroup {
public:
    ThreadGroup() = default;
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;
    ~ThreadGroup();

    // Runs `body` on a thread of its own; `body` should end soon once its stop
    // is requested.
    void start(std::function<void(std::stop_token)> body);
    // Runs `body`, which cannot be stopped and keeps to what it shares with
    // its caller, on a thread of its own that the group's end does not wait for.
    void start_abandonable(std::function<void()> body);

private:
    struct Entry {
        std::shared_ptr<std::atomic<bool>> done;
        bool stops;
        std::jthread thread;
    };
    void add(std::function<void(std::stop_token)> body, bool stops);

    std::mutex mu_;
    std::list<Entry> threads_;
};

}  // namespace kelo_core
