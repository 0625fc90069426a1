#pragma once
// The SFTP channels of one session. A far server holds one channel's bytes
// in flight for a whole round trip, and each channel has a window of its
// own: a transfer spreads over several channels of the same connection when
// the measured path needs them, and over one on a near path.

#include "kelo/ssh/connection.hpp"
#include "kelo/ssh/sftp.hpp"

#include "sftp_flight.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace kelo_ssh::sftp::detail {

// Most channels one transfer uses.
inline constexpr std::size_t kMostChannels = 8;

// Channels for a path with round trip `rtt` where each channel may have
// `window` bytes on the way: as many as it takes to carry what one
// connection's thread moves on loopback or, once the link's delivery rate
// has been measured (`rate`, bytes a second), what the link carries with
// some headroom; within [1, kMostChannels].
std::size_t channels_for(std::chrono::microseconds rtt, std::uint64_t window,
                         std::optional<double> rate = std::nullopt);


class Channels {
public:
    // `fixed`: that many channels whatever the path (0: from the path).
    // Further channels start with `times`.
    Channels(Client first, const ClientTimes& times, std::size_t fixed)
        : first_(std::move(first)), times_(times), fixed_(fixed), flight_(std::make_shared<Flight>(times.reply)) {
        first_.use_flight(flight_);
    }

    // The session's first channel, the one of every other operation.
    const Client& first() const { return first_; }

    // The channels a transfer the `way` given spreads over, the first one
    // first: the path is measured once, and the channels missing are opened
    // on `conn` as far as the server allows (never fewer than the first). A
    // further channel that has ended is never handed out again.
    std::vector<const Client*> for_transfer(Direction way, const Connection& conn);

    // How many channels a transfer that way keeps busy on the link as the
    // flight has measured it lately: 1 before any measure (the fixed count,
    // when one is set).
    std::size_t useful(Direction way) const;

    // Ends every channel: calls waiting on any of them fail at once, and no
    // channel opens afterwards.
    void close();

private:
    std::size_t wanted(Direction way);
    std::uint64_t window(Direction way) const;

    Client first_;
    ClientTimes times_;
    std::size_t fixed_;
    std::mutex open_mu_;  // one transfer at a time measures and opens
    std::mutex mu_;       // the fields below
    std::shared_ptr<Flight> flight_;  // every channel's
    std::deque<Client> more_;  // never moves once added; ended ones stay, unused
    std::optional<std::chrono::microseconds> rtt_;  // these three under open_mu_
    bool refused_ = false;                         // the server opened no further channel
    std::size_t opened_ = 0;                       // further channels opened so far
    bool closed_ = false;
};

}  // namespace kelo_ssh::sftp::detail
