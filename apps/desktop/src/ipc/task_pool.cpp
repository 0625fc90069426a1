#include "ipc/task_pool.hpp"

#include <thread>

namespace kelo_desktop_lib {

TaskPool::~TaskPool() {
    std::list<std::jthread> threads;
    std::deque<Queued> dropped;  // destroyed unlocked: a task's captures may spawn
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped = std::move(queue_);
        ended_.clear();
        threads = std::move(threads_);
    }
    ready_.notify_all();
    waiting_.notify_all();
    if (supervisor_.joinable()) supervisor_.join();
    threads.clear();  // joins, each once its task has returned
}

void TaskPool::spawn(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    reap_locked();
    queue_.push_back({std::move(task), Clock::now()});
    if (idle_ >= queue_.size()) {
        ready_.notify_one();
    } else if (workers_ < core_threads) {
        start_worker_locked();
    } else if (!supervisor_.joinable()) {
        supervisor_ = std::jthread([this] { supervise(); });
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
    auto self = threads_.emplace(threads_.end());
    *self = std::jthread([this, self] { work(self); });
}

void TaskPool::reap_locked() {
    for (auto it : ended_) {
        it->join();
        threads_.erase(it);
    }
    ended_.clear();
}

void TaskPool::work(std::list<std::jthread>::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        bool has_work = ready_.wait_for(lock, idle_limit, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_ || !has_work) {
            --workers_;
            if (!stopping_) ended_.push_back(self);  // joined by the next spawn or the destructor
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
        waiting_.wait(lock, [this] { return stopping_ || queue_.size() > idle_; });
        if (stopping_) return;
        auto due = queue_.front().since + growth_delay;
        if (Clock::now() < due) {
            waiting_.wait_until(lock, due);
            continue;
        }
        if (queue_.size() > idle_) start_worker_locked();
        waiting_.wait_for(lock, growth_delay, [this] { return stopping_; });
    }
}

}  // namespace kelo_desktop_lib
