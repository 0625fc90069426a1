#pragma once
// Where a running terminal (SSH or local) hands its output and its end.
// Called from the producer's thread; implementations must be thread-safe.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kelo_core {

class SessionSink {
public:
    virtual ~SessionSink() = default;
    // One chunk of output, in arrival order; borrowed for the call.
    virtual void output(std::span<const std::uint8_t> bytes) = 0;
    // The end of the session, once; no reason means it ended normally.
    virtual void closed(std::optional<std::string> reason) = 0;
};

}  // namespace kelo_core
