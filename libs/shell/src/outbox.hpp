#pragma once
// Everything the native side sends to the page, queued from any thread and
// handed over once per main-loop turn: events and JSON channel messages as one
// script call, byte messages as separate messages (see the web-process
// extension).
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelo_shell::detail {

struct ByteMessage {
    std::uint64_t channel;
    std::uint64_t seq;
    std::vector<std::uint8_t> data;
};

struct OutboxBatch {
    std::string script;               // empty when no JSON item was queued
    std::vector<ByteMessage> bytes;
};

class Outbox {
public:
    // `flush` runs on the main thread, once per turn in which items were queued.
    explicit Outbox(std::function<void()> flush);

    void push_event(std::string_view name, const nlohmann::json& payload);
    void push_json(std::uint64_t channel, std::uint64_t seq, const nlohmann::json& payload);
    void push_json_text(std::uint64_t channel, std::uint64_t seq, std::string_view payload);
    void push_event_text(std::string_view name, std::string_view payload);
    void push_bytes(std::uint64_t channel, std::uint64_t seq, std::vector<std::uint8_t> data);

    // Takes what is queued; the next push schedules a new flush.
    OutboxBatch take();

private:
    void append_locked(const std::string& item);
    void schedule_locked();

    std::function<void()> flush_;
    std::mutex mutex_;
    std::string items_;
    std::vector<ByteMessage> bytes_;
    bool scheduled_ = false;
};

}  // namespace kelo_shell::detail
