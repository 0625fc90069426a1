/*
 * Gathers text items and byte messages in ordered runs behind one mutex. A push extends the last
 * run if it is of the same kind and otherwise opens a new one; the first push after a take posts
 * flush_ to the main loop. take swaps the runs out and allows the next flush to be scheduled. The
 * methods ending in _locked expect the caller to hold mutex_.
 */
#include "outbox.hpp"

#include "json_text.hpp"
#include "main_loop.hpp"

namespace kelo_shell::detail {

Outbox::Outbox(std::function<void()> flush) : flush_(std::move(flush)) {}

void Outbox::push_event(std::string_view name, const nlohmann::json& payload) {
    // Items: [0, event, payload] and [1, channel, seq, payload].
    push_event_text(name, to_text(payload));
}

void Outbox::push_json(std::uint64_t channel, std::uint64_t seq, const nlohmann::json& payload) {
    push_json_text(channel, seq, to_text(payload));
}

// The payload is inserted as it stands, so it must already be JSON text: channel 3, seq 7 and
// {"a":1} give [1,3,7,{"a":1}].
void Outbox::push_json_text(std::uint64_t channel, std::uint64_t seq, std::string_view payload) {
    const std::string item =
        "[1," + std::to_string(channel) + "," + std::to_string(seq) + "," + std::string(payload) + "]";
    std::lock_guard lock(mutex_);
    append_locked(item);
}

void Outbox::push_event_text(std::string_view name, std::string_view payload) {
    const std::string item = "[0," + to_text(std::string(name)) + "," + std::string(payload) + "]";
    std::lock_guard lock(mutex_);
    append_locked(item);
}

bool Outbox::push_bytes(std::uint64_t channel, std::uint64_t seq, std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (parts_.empty() || !parts_.back().script.empty()) {
        parts_.emplace_back();
        // The indexes refer to the previous run and would point at wrong messages in the new one.
        joinable_.clear();
    }
    auto& run = parts_.back().bytes;
    if (auto it = joinable_.find(channel); it != joinable_.end()) {
        auto& waiting = run[it->second].data;
        // With 10000 bytes waiting, 6000 more join (16000 of 16384), but 7000 start a new message.
        // Data above the limit by itself is queued whole, not split.
        if (waiting.size() + data.size() <= kMaxJoinedBytes) {
            waiting.insert(waiting.end(), data.begin(), data.end());
            // The waiting message has already scheduled its flush, and its own number stands for
            // the joined bytes.
            return false;
        }
    }
    joinable_[channel] = run.size();
    run.push_back({channel, seq, std::vector<std::uint8_t>(data.begin(), data.end())});
    schedule_locked();
    return true;
}

OutboxBatch Outbox::take() {
    OutboxBatch batch;
    std::lock_guard lock(mutex_);
    batch.swap(parts_);
    joinable_.clear();
    for (auto& part : batch)
        if (!part.script.empty()) part.script = "window.__kelo&&__kelo._m([" + part.script + "])";
    // Cleared under the same lock as the swap, so a later push cannot be left without a flush.
    scheduled_ = false;
    return batch;
}

void Outbox::append_locked(const std::string& item) {
    if (parts_.empty() || !parts_.back().bytes.empty()) parts_.emplace_back();
    std::string& items = parts_.back().script;
    if (!items.empty()) items += ',';
    items += item;
    schedule_locked();
}

void Outbox::schedule_locked() {
    if (scheduled_ || !flush_) return;
    scheduled_ = true;
    post_to_main(flush_);
}

}  // namespace kelo_shell::detail
