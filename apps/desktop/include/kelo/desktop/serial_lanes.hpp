#pragma once
// Tasks that must run one after the other in the order they were handed in
// (the typed input of one terminal), while tasks of other lanes run
// concurrently on the pool.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "kelo/desktop/task_pool.hpp"

namespace kelo_desktop_lib {

class SerialLanes {
public:
    explicit SerialLanes(TaskPool& pool) : pool_(pool) {}

    void spawn(const std::string& lane, std::function<void()> task);

private:
    void run_lane(const std::string& lane);

    TaskPool& pool_;
    std::mutex mutex_;
    // A lane exists while it has a task running or waiting.
    std::unordered_map<std::string, std::deque<std::function<void()>>> lanes_;
};

}  // namespace kelo_desktop_lib
