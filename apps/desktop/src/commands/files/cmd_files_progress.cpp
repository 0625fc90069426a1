#include <mutex>

#include "commands/files/cmd_files.hpp"

namespace kelo_desktop_lib::cmd_files {

namespace {

// At most one message per this interval, besides the ones that reach the total.
constexpr std::chrono::milliseconds kThrottle{100};

}  // namespace

kelo_ssh::sftp::ProgressFn progress_reporter(PageChannelPtr on_progress, TimeSource now) {
    struct Reporter {
        PageChannelPtr channel;
        TimeSource now;
        std::mutex mu;
        std::chrono::steady_clock::time_point last;  // of the last message sent
    };
    auto reporter = std::make_shared<Reporter>();
    reporter->channel = std::move(on_progress);
    reporter->now = std::move(now);
    // A second in the past: the first call always sends.
    reporter->last = reporter->now() - std::chrono::seconds(1);
    return [reporter](std::uint64_t done, std::uint64_t total) {
        std::lock_guard lock(reporter->mu);
        auto at = reporter->now();
        if (done < total && at - reporter->last < kThrottle) return;
        reporter->last = at;
        reporter->channel->send_json(kelo_core::write(TransferProgress{done, total}));
    };
}

}  // namespace kelo_desktop_lib::cmd_files
