/*
 * Lets a test follow and steer a terminal from outside. Each delivery to RecordingSink updates its
 * record under one mutex and wakes the waiters, which test the whole record again. ManualFlow
 * pairs a flag, read through behind(), with a callback that set_behind runs when the flag is
 * cleared.
 */
#pragma once
// A SessionSink and an OutputFlow for tests: records what a terminal printed
// and lets a test play a slow consumer.

#include "kelo/core/session_sink.hpp"
#include "kelo/ssh/shell.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace kelo_ssh_test {

class RecordingSink : public kelo_core::SessionSink {
public:
    void output(std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(mu_);
        text_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        cv_.notify_all();
    }
    void closed(std::optional<std::string> reason) override {
        std::lock_guard lock(mu_);
        // Counted rather than flagged, so a test can tell a second close from the first; reason_
        // keeps the latest.
        ++closed_count_;
        reason_ = std::move(reason);
        cv_.notify_all();
    }

    // Waits until the output holds `needle` (true) or the time passes (false).
    bool wait_for_text(const std::string& needle, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mu_);
        // The condition is tested before sleeping, so text that came earlier counts, and a needle
        // split over two deliveries is found, since text_ only grows.
        return cv_.wait_for(lock, limit, [&] { return text_.find(needle) != std::string::npos; });
    }
    bool wait_closed(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return closed_count_ > 0; });
    }
    std::string text() const {
        std::lock_guard lock(mu_);
        return text_;
    }
    std::size_t size() const {
        std::lock_guard lock(mu_);
        return text_.size();
    }
    int closed_count() const {
        std::lock_guard lock(mu_);
        return closed_count_;
    }
    std::optional<std::string> reason() const {
        std::lock_guard lock(mu_);
        return reason_;
    }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::string text_;
    int closed_count_ = 0;
    std::optional<std::string> reason_;
};

// A consumer the test holds back and releases by hand.
class ManualFlow : public kelo_ssh::OutputFlow {
public:
    bool behind() const override { return behind_; }
    void on_resume(std::function<void()> wake) override {
        std::lock_guard lock(mu_);
        wake_ = std::move(wake);
    }
    void set_behind(bool behind) {
        // Cleared before the callback runs, so a callback that asks behind() already gets false.
        behind_ = behind;
        if (!behind) {
            std::lock_guard lock(mu_);
            // Runs with mu_ held, so the callback must not call on_resume or set_behind(false) on
            // this object, which would lock the same mutex again.
            if (wake_) wake_();
        }
    }

private:
    std::atomic<bool> behind_{false};
    std::mutex mu_;
    std::function<void()> wake_;
};

}  // namespace kelo_ssh_test
