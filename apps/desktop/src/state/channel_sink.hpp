#pragma once
// Where a running terminal's output and end go: raw bytes on the page's byte
// channel, the end as a "closed" event after the session has left the
// registry. It also tells the terminal when the page is behind on output.

#include <memory>
#include <string>

#include "ipc/page_channel.hpp"
#include "kelo/core/output_flow.hpp"
#include "kelo/core/session_sink.hpp"
#include "state/state.hpp"

namespace kelo_desktop_lib::state {

class ChannelSink final : public kelo_core::SessionSink {
public:
    ChannelSink(std::string id, PageChannelPtr on_data, PageChannelPtr on_event, std::shared_ptr<Sessions> sessions)
        : id_(std::move(id)), on_data_(std::move(on_data)), on_event_(std::move(on_event)),
          sessions_(std::move(sessions)) {}

    void output(std::span<const std::uint8_t> bytes) override { on_data_->send_bytes(bytes); }
    void closed(std::optional<std::string> reason) override;

private:
    std::string id_;
    PageChannelPtr on_data_;
    PageChannelPtr on_event_;
    std::shared_ptr<Sessions> sessions_;
};

// The page's byte channel as the terminals' back-pressure hook.
class ChannelFlow final : public kelo_core::OutputFlow {
public:
    explicit ChannelFlow(PageChannelPtr channel) : channel_(std::move(channel)) {}
    bool behind() const override { return channel_->behind(); }
    void on_resume(std::function<void()> wake) override { channel_->on_resume(std::move(wake)); }

private:
    PageChannelPtr channel_;
};

}  // namespace kelo_desktop_lib::state
