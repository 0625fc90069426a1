#pragma once
// How much of our typed or pasted input a server may hold unwritten: bytes
// sent on the channel that its window has not yet credited back. Pure logic;
// the shell task feeds it the channel's send window as libssh sees it.
//
// Why a cap: a server that answers every write to a terminal with echo off by
// an ignored packet as long as that write (sshd does, to hide typing from
// traffic analysis) writes its whole backlog of our input at once, and libssh
// refuses any packet above 256 KiB and gives the session up. Keeping the
// backlog below the cap keeps those packets small; input beyond it waits in
// our own queue, where a Ctrl-C can still overtake it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kelo_ssh::detail {

class InputPacing {
public:
    using Clock = std::chrono::steady_clock;

    // Well below libssh's 256 KiB packet limit, above the step in which sshd
    // credits input back (once more than 96 KiB is uncredited), so that a
    // steady paste never stops for want of credit.
    static constexpr std::size_t kCap = 128 * 1024;
    // A server that credits only in larger steps never does so below the
    // cap: after this long without credit the cap lets one more cap through.
    static constexpr std::chrono::milliseconds kCreditWait{300};

    // The channel's send window now; a rise since the last look is credit.
    void observe(std::uint32_t window, Clock::time_point now);
    // Bytes that may go out now (the window's own limit aside).
    std::size_t room(Clock::time_point now);
    // `bytes` went out; the window fell by as much.
    void wrote(std::size_t bytes);
    // While capped: when room may open without any credit.
    std::optional<Clock::time_point> give_way_at() const;
    std::size_t outstanding() const { return outstanding_; }

private:
    std::size_t outstanding_ = 0;
    std::size_t limit_ = kCap;
    std::optional<std::uint32_t> window_;
    std::optional<Clock::time_point> capped_since_;
};

}  // namespace kelo_ssh::detail
