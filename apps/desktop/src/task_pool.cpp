#include "kelo/desktop/task_pool.hpp"

#include <thread>

namespace kelo_desktop_lib {

void TaskPool::spawn(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(task), Clock::now()});
    if (idle_ >= queue_.size()) {
        ready_.notify_one();
    } else if (workers_ < core_threads) {
        start_worker_locked();
    } else if (!supervisor_) {
        supervisor_ = true;
        std::thread([this] { supervise(); }).detach();
    } else {
        waiting_.notify_one();
    }
}

std::size_t TaskPool::workers() const {
    std::lock_guard lock(mutex_);
    return workers_;
}

void TaskPool::start_worker_locked() {
    ++workers_;
    std::thread([this] { work(); }).detach();
}

void TaskPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        bool has_work = ready_.wait_for(lock, idle_limit, [this] { return !queue_.empty(); });
        --idle_;
        if (!has_work) {
            --workers_;
            return;
        }
        auto task = std::move(queue_.front().task);
        queue_.pop_front();
        lock.unlock();
        // A task answers for itself; an exception that still escapes it ends
        // that task only, never the process.
        try {
            task();
        } catch (...) {
        }
        task = nullptr;  // release captures before waiting again
        lock.lock();
    }
}

// Starts a thread for every task that found no free thread within the
// growth delay.
void TaskPool::supervise() {
    std::unique_lock lock(mutex_);
    for (;;) {
        waiting_.wait(lock, [this] { return queue_.size() > idle_; });
        auto due = queue_.front().since + growth_delay;
        if (Clock::now() < due) {
            waiting_.wait_until(lock, due);
            continue;
        }
        if (queue_.size() > idle_) start_worker_locked();
        waiting_.wait_for(lock, growth_delay);
    }
}

}  // namespace kelo_desktop_lib
