#include "input_pacing.hpp"

#include <gtest/gtest.h>

using kelo_ssh::detail::InputPacing;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kWindow = 2 * 1024 * 1024;

TEST(InputPacing, HoldsTheServersBacklogUnderTheCapUntilCredited) {
    InputPacing pacing;
    auto t = InputPacing::Clock::time_point{} + 1h;
    pacing.observe(kWindow, t);
    ASSERT_EQ(pacing.room(t), InputPacing::kCap);
    pacing.wrote(InputPacing::kCap);
    pacing.observe(kWindow - InputPacing::kCap, t);  // no credit yet
    EXPECT_EQ(pacing.room(t), 0u);
    EXPECT_EQ(pacing.room(t + InputPacing::kCreditWait / 2), 0u);
    // The server credits 100 KiB: as much room again.
    pacing.observe(kWindow - InputPacing::kCap + 100 * 1024, t + 10ms);
    EXPECT_EQ(pacing.outstanding(), InputPacing::kCap - 100 * 1024);
    EXPECT_EQ(pacing.room(t + 10ms), 100u * 1024);
}

TEST(InputPacing, CreditArrivingDuringAWriteIsSeen) {
    InputPacing pacing;
    auto t = InputPacing::Clock::time_point{} + 1h;
    pacing.observe(kWindow, t);
    pacing.wrote(64 * 1024);
    // The window after the write: lowered by the write, raised by a credit of
    // 32 KiB that libssh read meanwhile.
    pacing.observe(kWindow - 64 * 1024 + 32 * 1024, t);
    EXPECT_EQ(pacing.outstanding(), 32u * 1024);
}

TEST(InputPacing, GivesWayToAServerThatCreditsOnlyInLargeSteps) {
    InputPacing pacing;
    auto t = InputPacing::Clock::time_point{} + 1h;
    pacing.observe(kWindow, t);
    pacing.wrote(pacing.room(t));
    EXPECT_EQ(pacing.room(t), 0u);
    ASSERT_EQ(pacing.give_way_at(), t + InputPacing::kCreditWait);
    EXPECT_EQ(pacing.room(t + InputPacing::kCreditWait), InputPacing::kCap);
    pacing.wrote(InputPacing::kCap);
    EXPECT_EQ(pacing.room(t + InputPacing::kCreditWait), 0u);
    // A credit brings the cap back.
    pacing.observe(kWindow, t + 1s);
    EXPECT_EQ(pacing.outstanding(), 0u);
    EXPECT_EQ(pacing.room(t + 1s), InputPacing::kCap);
}

}  // namespace
