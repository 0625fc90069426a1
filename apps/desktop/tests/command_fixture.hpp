#pragma once
// A real store in a temporary data directory and a dispatcher over it.

#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/dispatcher.hpp"
#include "ipc/page_channel.hpp"
#include "kelo/test/temp_dir.hpp"
#include "state/state.hpp"

namespace kelo_test {

// A page channel that records what it is sent.
class RecordingChannel final : public kelo_desktop_lib::PageChannel {
public:
    void send_json(std::string compact_json) override;
    void send_bytes(std::span<const std::uint8_t> bytes) override;
    bool behind() const override { return behind_; }
    void on_resume(std::function<void()> wake) override;

    void set_behind(bool behind);
    std::vector<nlohmann::json> events() const;
    std::string text() const;
    // Waits until `pred` holds for the recorded state.
    bool wait(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    bool wait_text(const std::string& needle, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Waits for an event of that "type" (and status, when given).
    std::optional<nlohmann::json> wait_event(const std::string& type,
                                             std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> json_;
    std::string bytes_;
    std::atomic<bool> behind_{false};
    std::function<void()> wake_;
};

class CommandFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // Runs one request through the dispatcher and waits for its answer.
    kelo_desktop_lib::run::Outcome call(std::string_view name, std::string_view args = "{}");
    nlohmann::json call_ok(std::string_view name, std::string_view args = "{}");
    nlohmann::json call_err(std::string_view name, std::string_view args = "{}");

    // A channel the page would have created; pass {"__channel": id} in args.
    std::uint64_t new_channel();
    std::shared_ptr<RecordingChannel> channel(std::uint64_t id);

    TempDir dir_{"kelo-cmd"};
    std::map<std::uint64_t, std::shared_ptr<RecordingChannel>> channels_;
    std::mutex channels_mutex_;
    std::shared_ptr<kelo_desktop_lib::state::AppState> state_;
    std::unique_ptr<kelo_desktop_lib::run::Dispatcher> dispatcher_;
};

// The arguments of `host_save` for a host signed into with a password; an
// edit of the host `id` when one is given.
inline std::string host_input(const std::string& label, const std::string& password, const std::string& id = "") {
    nlohmann::json input = {{"label", label}, {"hostname", "h.example"}, {"port", 22}, {"username", "ana"},
                            {"auth", {{"kind", "password"}}}, {"password", password}};
    if (!id.empty()) input["id"] = id;
    return nlohmann::json{{"input", input}}.dump();
}

}  // namespace kelo_test
