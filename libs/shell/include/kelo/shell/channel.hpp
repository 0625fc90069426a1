#pragma once
// A sender towards one channel the page created for a call.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

namespace kelo_shell {

class App;

namespace detail {
struct ChannelState;
class Outbox;
}

// Copyable and thread-safe. Messages of one channel are numbered and reach the
// page's handler strictly in the order they were sent, bytes as Uint8Array and
// JSON as parsed values, whichever thread sent them. Sending to a channel the
// page closed, or whose page has gone (reload), does nothing and returns false.
class Channel {
public:
    // Reads an argument value of the form {"__channel": <id>}.
    static std::expected<Channel, std::string> from_arg(const App& app, const nlohmann::json& value);
    // The channel of an id already read from such a value.
    static Channel from_id(const App& app, std::uint64_t id);

    std::uint64_t id() const;
    bool send_json(const nlohmann::json& message) const;
    // A message already written as compact JSON text (member order kept).
    bool send_json_text(std::string_view json_text) const;
    bool send_bytes(std::span<const std::uint8_t> bytes) const;

    // Back-pressure of byte messages (see flow.hpp): true while more than the
    // high watermark of sent bytes is unacknowledged by the page.
    bool behind() const;
    // Called on the main thread when a stalled channel's backlog fell to the
    // low watermark, and when the channel goes away (so a waiting producer
    // wakes up and finds sends failing). One callback per channel; a new one
    // replaces the old.
    void on_resume(std::function<void()> callback) const;

    Channel(std::shared_ptr<detail::ChannelState> state, std::shared_ptr<detail::Outbox> outbox);

private:
    std::shared_ptr<detail::ChannelState> state_;
    std::shared_ptr<detail::Outbox> outbox_;
};

}  // namespace kelo_shell
