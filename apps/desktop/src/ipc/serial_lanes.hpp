#pragma once
// Tasks that must run one after the other in the order they were handed in
// (the typed input of one terminal), while tasks of other lanes run
// concurrently on the pool.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ipc/task_pool.hpp"

namespace kelo_desktop_lib {

class SerialLanes {
public:
    explicit SerialLanes(TaskPool& pool) : pool_(pool) {}

    void spawn(const std::string& lane, std::function<void()> task);

private:
    // Shared with the lanes' runners, which may still be finishing on the
    // pool when the owner of this object is gone.
    struct Lanes {
        std::mutex mutex;
        // A lane exists while it has a task running or waiting.
        std::unordered_map<std::string, std::deque<std::function<void()>>> waiting;
    };
    static void run_lane(const std::shared_ptr<Lanes>& lanes, const std::string& lane);

    TaskPool& pool_;
    std::shared_ptr<Lanes> lanes_ = std::make_shared<Lanes>();
};

}  // namespace kelo_desktop_lib
