/*
 * Keeps one queue per lane name and at most one pool task draining it, so a lane's tasks start in
 * hand-in order while different lanes overlap.
 */
#include "kelo/desktop/serial_lanes.hpp"

namespace kelo_desktop_lib {

void SerialLanes::spawn(const std::string& lane, std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        auto [it, fresh] = lanes_.try_emplace(lane);
        it->second.push_back(std::move(task));
        if (!fresh) return;  // the lane's runner will get to it
    }
    pool_.spawn([this, lane] { run_lane(lane); });
}

void SerialLanes::run_lane(const std::string& lane) {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            auto it = lanes_.find(lane);
            // Tested and erased under the lock spawn takes, so a new task either joins this queue
            // or starts a fresh runner.
            if (it->second.empty()) {
                lanes_.erase(it);
                return;
            }
            task = std::move(it->second.front());
            it->second.pop_front();
        }
        task();
    }
}

}  // namespace kelo_desktop_lib
