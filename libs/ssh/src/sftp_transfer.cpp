#include "sftp_transfer.hpp"

namespace kelo_ssh::sftp::detail {

namespace {

// Files of a tree on their way at once for each channel: a small file waits
// a few round trips and moves hardly any bytes.
constexpr std::size_t kFilesPerChannel = 4;

// The least part of a file worth a channel of its own: a few windows.
constexpr std::uint64_t kLeastPart = 8 * 1024 * 1024;

// How often a file in parts looks whether the link keeps another channel
// busy: the least period the flight measures a rate over.
constexpr auto kLaneCheck = std::chrono::milliseconds(50);

// Bytes of the files on their way at once (a file counts up to this bound):
// each may have as much in flight, and many large files at once would hold
// too much memory; one alone goes over every channel anyway.
constexpr std::uint64_t kFileBytesAtOnce = 64 * 1024 * 1024;

}  // namespace

Transfer::Transfer(std::vector<const Client*> channels, std::function<std::size_t()> useful, std::uint64_t total,
                   const ProgressFn& progress)
    : channels_(std::move(channels)), useful_(std::move(useful)), at_once_(channels_.size() * kFilesPerChannel),
      total_(total), progress_(progress) {}

void Transfer::count(std::uint64_t n) {
    std::lock_guard lock(count_mu_);
    done_ += n;
    if (progress_) progress_(done_, std::max(total_, done_));
}

void Transfer::fail(ConnectError why) {
    {
        std::lock_guard lock(mu_);
        if (!failure_) failure_ = std::move(why);
        stopped_ = true;
    }
    changed_.notify_all();
}

void Transfer::file(std::uint64_t size, std::function<Copied(std::size_t)> copy) {
    if (stopped()) return;
    std::uint64_t weight = std::min(size, kFileBytesAtOnce);
    std::unique_lock lock(mu_);
    // Files are handed out as fast as workers take them: the walk stays
    // a few files ahead.
    changed_.wait(lock, [&] {
        return stopped() || (queued_.size() < at_once_ && (weight_ == 0 || weight_ + weight <= kFileBytesAtOnce));
    });
    if (stopped()) return;
    weight_ += weight;
    queued_.push_back({weight, std::move(copy)});
    if (workers_.size() < at_once_ && busy_ + queued_.size() > workers_.size()) {
        std::size_t channel = workers_.size() % channels_.size();
        workers_.emplace_back([this, channel] { work(channel); });
    }
    changed_.notify_all();
}

void Transfer::work(std::size_t channel) {
    std::unique_lock lock(mu_);
    while (true) {
        changed_.wait(lock, [&] { return !queued_.empty() || finishing_; });
        if (queued_.empty()) return;
        auto file = std::move(queued_.front());
        queued_.pop_front();
        ++busy_;
        changed_.notify_all();
        lock.unlock();
        Copied copied = stopped() ? Copied{} : file.copy(channel);
        lock.lock();
        --busy_;
        weight_ -= file.weight;
        if (!copied) {
            if (!failure_) failure_ = copied.error();
            stopped_ = true;
        }
        changed_.notify_all();
    }
}

Copied Transfer::wait() {
    {
        std::lock_guard lock(mu_);
        finishing_ = true;
    }
    changed_.notify_all();
    for (auto& w : workers_) w.join();
    workers_.clear();
    std::lock_guard lock(mu_);
    if (failure_) return std::unexpected(*failure_);
    return {};
}

std::vector<std::uint64_t> parts_of(std::uint64_t size, std::size_t channels) {
    std::uint64_t n = std::clamp<std::uint64_t>(size / kLeastPart, 1, std::max<std::size_t>(channels, 1));
    std::vector<std::uint64_t> starts;
    // Parts start on whole chunks, so every request but a file's last is full.
    for (std::uint64_t i = 0; i < n; ++i) starts.push_back(size / n * i / kChunk * kChunk);
    return starts;
}

void each_part(std::size_t parts, Transfer& transfer, const std::function<Copied(std::size_t, std::size_t)>& part) {
    std::atomic<std::size_t> next{1};  // the first part is lane 0's
    auto run = [&](std::size_t lane, std::size_t first) {
        for (std::size_t i = first; i < parts && !transfer.stopped(); i = next++) {
            if (auto copied = part(i, lane); !copied) {
                transfer.fail(copied.error());
                return;
            }
        }
    };
    std::vector<std::jthread> lanes;
    lanes.emplace_back(run, 0, 0);
    const std::size_t most = std::min(parts, transfer.channels().size());
    while (lanes.size() < most && next < parts && !transfer.stopped()) {
        if (transfer.useful_channels() <= lanes.size()) {
            std::this_thread::sleep_for(kLaneCheck);
            continue;
        }
        lanes.emplace_back(run, lanes.size(), next++);
    }
}

std::uint64_t whole_prefix(const std::vector<std::uint64_t>& starts, const std::vector<std::uint64_t>& reached) {
    for (std::size_t i = 0; i + 1 < starts.size(); ++i)
        if (reached[i] < starts[i + 1]) return reached[i];
    return reached.back();
}

}  // namespace kelo_ssh::sftp::detail
