#pragma once
// A per-call channel towards the page, as the commands see it. The window
// shell provides the real one; tests use a recording one.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace kelo_desktop_lib {

class PageChannel {
public:
    virtual ~PageChannel() = default;
    // Sending never blocks; a channel whose page side is gone drops it.
    virtual void send_json(std::string compact_json) = 0;
    virtual void send_bytes(std::span<const std::uint8_t> bytes) = 0;
    // Back-pressure of a byte channel: true while the page is behind.
    virtual bool behind() const = 0;
    // Called once, from any thread, when the page has caught up again.
    virtual void on_resume(std::function<void()> wake) = 0;
};

using PageChannelPtr = std::shared_ptr<PageChannel>;

// Turns the argument value {"__channel": id} into a channel, or nothing.
using ChannelResolver = std::function<PageChannelPtr(std::uint64_t id)>;

}  // namespace kelo_desktop_lib
