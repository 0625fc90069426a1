#pragma once
// The page channels that requests referred to, for the page now shown.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <kelo/shell/flow.hpp>

namespace kelo_shell::detail {

struct ChannelState {
    explicit ChannelState(std::uint64_t id_) : id(id_) {}
    const std::uint64_t id;
    std::mutex mutex;             // guards the members below
    std::uint64_t next_seq = 0;
    bool closed = false;
    ByteFlow flow;
    std::function<void()> on_resume;
};

class ChannelRegistry {
public:
    // The state of page channel `id`, created on first use.
    std::shared_ptr<ChannelState> open(std::uint64_t id);
    // The page consumed `bytes` of channel `id`. Main thread.
    void ack(std::uint64_t id, std::uint64_t bytes);
    // The page dropped channel `id`. Main thread.
    void close(std::uint64_t id);
    // The page went away (reload, navigation): every channel is closed.
    void close_all();

private:
    static void close_state(ChannelState& state);

    std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<ChannelState>> channels_;
};

}  // namespace kelo_shell::detail
