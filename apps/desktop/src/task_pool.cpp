#include "kelo/desktop/task_pool.hpp"

#include <thread>

namespace kelo_desktop_lib {

void TaskPool::spawn(std::function<void()> task) {
    bool start_worker = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        if (idle_ < queue_.size()) {
            ++workers_;
            start_worker = true;
        }
    }
    if (start_worker) {
        std::thread([this] { work(); }).detach();
    } else {
        ready_.notify_one();
    }
}

std::size_t TaskPool::workers() const {
    std::lock_guard lock(mutex_);
    return workers_;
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
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // release captures before waiting again
        lock.lock();
    }
}

}  // namespace kelo_desktop_lib
