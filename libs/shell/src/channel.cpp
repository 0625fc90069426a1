/*
 * Sends numbered JSON and byte messages to page channels and paces the bytes by the page's
 * acknowledgements. A Channel and the registry share one state per open id: a send locks it,
 * refuses if it is closed, and queues into the outbox under the next number. Acknowledgements and
 * closing come in through the registry, which lets go of its own lock before taking a state's lock
 * and runs callbacks with neither held.
 */
#include <kelo/shell/app.hpp>
#include <kelo/shell/channel.hpp>

#include "kelo/core/channel_ref.hpp"

#include "channel_registry.hpp"
#include "core.hpp"
#include "outbox.hpp"

namespace kelo_shell {
namespace detail {

// Handles opened for the same id share one state and so one numbering. Once an id is closed its
// entry is gone: opening it again starts at 0, while older handles stay closed.
std::shared_ptr<ChannelState> ChannelRegistry::open(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto& slot = channels_[id];
    if (!slot) slot = std::make_shared<ChannelState>(id);
    return slot;
}

void ChannelRegistry::ack(std::uint64_t id, std::uint64_t bytes) {
    std::shared_ptr<ChannelState> state;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(id);
        if (it == channels_.end()) return;
        state = it->second;
    }
    // Copied under the lock but called after it is released, because the callback may call
    // send_bytes or behind, which lock the same non-recursive mutex.
    std::function<void()> resume;
    {
        std::lock_guard lock(state->mutex);
        if (state->flow.on_acked(bytes)) resume = state->on_resume;
    }
    if (resume) resume();
}

void ChannelRegistry::close(std::uint64_t id) {
    std::shared_ptr<ChannelState> state;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(id);
        if (it == channels_.end()) return;
        state = std::move(it->second);
        channels_.erase(it);
    }
    close_state(*state);
}

void ChannelRegistry::close_all() {
    std::unordered_map<std::uint64_t, std::shared_ptr<ChannelState>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(channels_);
    }
    for (auto& [id, state] : all) close_state(*state);
}

// Closing also runs the resume callback, so a sender waiting for the backlog to shrink wakes up
// and learns from its next send, which returns false, that the channel is gone.
void ChannelRegistry::close_state(ChannelState& state) {
    std::function<void()> wake;
    {
        std::lock_guard lock(state.mutex);
        state.closed = true;
        wake = std::move(state.on_resume);
    }
    if (wake) wake();
}

}  // namespace detail

Channel::Channel(std::shared_ptr<detail::ChannelState> state, std::shared_ptr<detail::Outbox> outbox)
    : state_(std::move(state)), outbox_(std::move(outbox)) {}

std::expected<Channel, std::string> Channel::from_arg(const App& app, const nlohmann::json& value) {
    const auto id = kelo_core::channel_ref(value);
    if (!id) return std::unexpected(std::string("invalid type: expected a channel reference {\"__channel\": id}"));
    return from_id(app, *id);
}

Channel Channel::from_id(const App& app, std::uint64_t id) {
    auto& core = *app.core();
    return Channel(core.channels.open(id), core.outbox);
}

std::uint64_t Channel::id() const { return state_->id; }

bool Channel::send_json(const nlohmann::json& message) const {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return false;
    // Numbering and queueing under one lock keep the queue in number order.
    outbox_->push_json(state_->id, state_->next_seq++, message);
    return true;
}

bool Channel::send_json_text(std::string_view json_text) const {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return false;
    outbox_->push_json_text(state_->id, state_->next_seq++, json_text);
    return true;
}

bool Channel::send_bytes(std::span<const std::uint8_t> bytes) const {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return false;
    // Only byte messages count towards the backlog; the JSON sends leave the flow alone.
    state_->flow.on_sent(bytes.size());
    // Bytes that joined a waiting message take no number of their own.
    if (outbox_->push_bytes(state_->id, state_->next_seq, bytes)) ++state_->next_seq;
    return true;
}

// False for a closed channel, so a sender does not wait for acknowledgements that no longer reach
// it.
bool Channel::behind() const {
    std::lock_guard lock(state_->mutex);
    return !state_->closed && state_->flow.behind();
}

void Channel::on_resume(std::function<void()> callback) const {
    std::lock_guard lock(state_->mutex);
    state_->on_resume = std::move(callback);
}

}  // namespace kelo_shell
