#include "keepalive_watch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using kelo_ssh::detail::KeepaliveWatch;

namespace {

// The packet count seen at each tick, and whether that tick finds the server silent.
struct Case {
    const char* what;
    std::vector<std::uint64_t> counts;
    std::vector<bool> silent;
};

TEST(KeepaliveWatch, CountsAnyPacketAfterAProbeAsItsAnswer) {
    for (const auto& c : std::vector<Case>{
             {"an idle server answering each probe", {5, 6, 7, 8, 9}, {false, false, false, false, false}},
             // The reply read by the probe's own send: the count rose between
             // the tick and the next one all the same.
             {"a reply read while sending", {5, 6, 7, 8, 9, 10}, {false, false, false, false, false, false}},
             {"a silent server", {5, 5, 5, 5}, {false, false, false, true}},
             {"one answer among misses starts the count again", {5, 5, 5, 6, 6, 6, 6},
              {false, false, false, false, false, false, true}},
         }) {
        KeepaliveWatch watch(3);
        for (std::size_t i = 0; i < c.counts.size(); ++i)
            EXPECT_EQ(watch.silent_before_probe(c.counts[i]), c.silent[i]) << c.what << ", tick " << i;
    }
}

}  // namespace
