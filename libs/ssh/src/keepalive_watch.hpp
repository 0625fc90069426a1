#pragma once
// Whether the server still answers: a probe counts as answered by any packet
// that arrives after it went out, however and wherever it was read. Pure
// logic; the I/O loop feeds it the session's count of received packets.

#include <cstdint>

namespace kelo_ssh::detail {

class KeepaliveWatch {
public:
    explicit KeepaliveWatch(int max_missed) : max_missed_(max_missed) {}

    // At each interval, just before the next probe goes out, with the
    // packets received so far. True when the last `max_missed` probes in a
    // row went unanswered: the server is silent. The count is taken before
    // the send on purpose: sending can itself read the reply (libssh looks
    // for the answer to its pending request), and a reply read there must
    // count for the probe that asked for it.
    bool silent_before_probe(std::uint64_t in_packets);

private:
    int max_missed_;
    int missed_ = 0;
    bool probed_ = false;
    std::uint64_t in_packets_at_probe_ = 0;
};

}  // namespace kelo_ssh::detail
