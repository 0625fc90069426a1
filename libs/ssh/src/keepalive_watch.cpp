#include "keepalive_watch.hpp"

namespace kelo_ssh::detail {

bool KeepaliveWatch::silent_before_probe(std::uint64_t in_packets) {
    if (probed_) missed_ = in_packets == in_packets_at_probe_ ? missed_ + 1 : 0;
    probed_ = true;
    in_packets_at_probe_ = in_packets;
    return missed_ >= max_missed_;
}

}  // namespace kelo_ssh::detail
