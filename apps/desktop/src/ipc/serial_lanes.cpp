#include "ipc/serial_lanes.hpp"

namespace kelo_desktop_lib {

void SerialLanes::spawn(const std::string& lane, std::function<void()> task) {
    {
        std::lock_guard lock(lanes_->mutex);
        auto [it, fresh] = lanes_->waiting.try_emplace(lane);
        it->second.push_back(std::move(task));
        if (!fresh) return;  // the lane's runner will get to it
    }
    pool_.spawn([lanes = lanes_, lane] { run_lane(lanes, lane); });
}

void SerialLanes::run_lane(const std::shared_ptr<Lanes>& lanes, const std::string& lane) {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(lanes->mutex);
            auto it = lanes->waiting.find(lane);
            if (it->second.empty()) {
                lanes->waiting.erase(it);
                return;
            }
            task = std::move(it->second.front());
            it->second.pop_front();
        }
        // The lane goes on past a task that throws, or its later tasks would wait for good.
        try {
            task();
        } catch (...) {
        }
    }
}

}  // namespace kelo_desktop_lib
