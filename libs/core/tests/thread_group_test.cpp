// A thread group's end: the threads that can stop are stopped and joined,
// an abandonable one still blocked is not waited for.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "kelo/core/thread_group.hpp"

namespace {

TEST(ThreadGroup, ItsEndStopsAndJoinsWhatCanStopAndLeavesWhatCannot) {
    std::atomic<int> stopped{0};
    // The abandonable body blocks until the test lets it go, after the group's end.
    auto release = std::make_shared<std::promise<void>>();
    auto blocked = std::make_shared<std::shared_future<void>>(release->get_future().share());
    auto left = std::make_shared<std::promise<void>>();
    std::future<void> abandoned_ended = left->get_future();
    {
        kelo_core::ThreadGroup group;
        for (int i = 0; i < 3; ++i) {
            group.start([&stopped](std::stop_token stop) {
                while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++stopped;
            });
        }
        group.start_abandonable([blocked, left] {
            blocked->wait();
            left->set_value();
        });
        // An ended thread is joined when the next one starts.
        group.start([](std::stop_token) {});
        group.start([](std::stop_token) {});
    }
    EXPECT_EQ(stopped.load(), 3);
    EXPECT_EQ(abandoned_ended.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    release->set_value();
    EXPECT_EQ(abandoned_ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
