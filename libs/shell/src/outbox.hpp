#pragma once
// Everything the native side sends to the page, queued from any thread and
// handed over once per main-loop turn, in the order it was queued: each run of
// events and JSON channel messages as one script call, each run of byte
// messages as separate messages (see the web-process extension). A channel's
// end announced on one channel thus never overtakes the bytes sent before it
// on another. Bytes of a channel that arrive while its previous byte message
// still waits in the last run join that message, so a flood crosses to the
// page in few, large messages instead of one per network packet.
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelo_shell::detail {

// A byte message grows by joining up to this size: a few times fewer messages
// than network packets, while the widget, which parses one message without a
// break, still parses a flood of short lines in slices short enough to draw
// and answer clicks between them. Far below the flow's marks, so output keeps
// flowing while the page parses.
inline constexpr std::size_t kMaxJoinedBytes = 16 * 1024;

struct ByteMessage {
    std::uint64_t channel;
    std::uint64_t seq;
    std::vector<std::uint8_t> data;
};

// One run of the queue: a script, or byte messages, never both.
struct OutboxPart {
    std::string script;
    std::vector<ByteMessage> bytes;
};

// The runs in the order they were queued.
using OutboxBatch = std::vector<OutboxPart>;

class Outbox {
public:
    // `flush` runs on the main thread, once per turn in which items were queued.
    explicit Outbox(std::function<void()> flush);

    void push_event(std::string_view name, const nlohmann::json& payload);
    void push_json(std::uint64_t channel, std::uint64_t seq, const nlohmann::json& payload);
    void push_json_text(std::uint64_t channel, std::uint64_t seq, std::string_view payload);
    void push_event_text(std::string_view name, std::string_view payload);
    // Appends `data` to the channel's byte message in the last run when it has
    // room (no script was queued since); otherwise queues a new message
    // numbered `seq`. True when `seq` was used.
    bool push_bytes(std::uint64_t channel, std::uint64_t seq, std::span<const std::uint8_t> data);

    // Takes what is queued; the next push schedules a new flush.
    OutboxBatch take();

private:
    void append_locked(const std::string& item);
    void schedule_locked();

    std::function<void()> flush_;
    std::mutex mutex_;
    // JSON items are gathered as text, "item,item,..."; a run's script is made from it when taken.
    std::vector<OutboxPart> parts_;
    // Per channel, the index in the last run's bytes of its byte message that
    // more bytes may still join.
    std::unordered_map<std::uint64_t, std::size_t> joinable_;
    bool scheduled_ = false;
};

}  // namespace kelo_shell::detail
