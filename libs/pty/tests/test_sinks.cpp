/*
 * Records a terminal's output for the tests and counts the processes, threads and descriptors
 * found under /proc. The reader thread delivers bytes to output, which stores them under the
 * sink's mutex and wakes the threads in the wait functions; ask has the shell print a marked
 * answer and cuts it out of the stored text. SlowConsumer adds a thread that works off a simulated
 * backlog: output raises it, behind tells the reader to pause, and the thread lowers it and calls
 * the resume callback.
 */
#include "test_sinks.hpp"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

namespace kelo_pty_test {

namespace {

// Whether the text holds the marker, looking only at what arrived since the
// last look (plus the marker's length), so that waiting on a long output
// stays linear.
bool holds(const std::string& text, const std::string& marker, std::size_t& searched) {
    // With 100 bytes already searched and a marker of 6, the search starts at 94, so a marker
    // split between two chunks is still found.
    const std::size_t from = searched > marker.size() ? searched - marker.size() : 0;
    searched = text.size();
    return text.find(marker, from) != std::string::npos;
}

}  // namespace

void RecordingSink::output(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    text_.append(bytes.begin(), bytes.end());
    // Cutting only past twice the tail spreads the cost of the erase over many chunks: with a tail
    // of 8192, a text of 16385 bytes shrinks to its last 8192.
    if (keep_tail_ != 0 && text_.size() > 2 * keep_tail_) text_.erase(0, text_.size() - keep_tail_);
    received_ += bytes.size();
    largest_chunk_ = std::max(largest_chunk_, bytes.size());
    ++chunks_;
    // Runs with mutex_ already held, which is why SlowConsumer's version changes the backlog
    // without locking.
    after_output(bytes.size());
    changed_.notify_all();
}

void RecordingSink::closed(std::optional<std::string> reason) {
    std::lock_guard lock(mutex_);
    ++closes_;
    reason_ = std::move(reason);
    changed_.notify_all();
}

bool RecordingSink::wait_for_text(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::size_t searched = 0;
    return changed_.wait_for(lock, timeout, [&] {
        // A kept tail moves under the search: look at all of it.
        if (keep_tail_ != 0) searched = 0;
        return holds(text_, text, searched);
    });
}

bool RecordingSink::wait_for_close(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return closes_ > 0; });
}

std::string RecordingSink::text() {
    std::lock_guard lock(mutex_);
    return text_;
}
std::uint64_t RecordingSink::received() {
    std::lock_guard lock(mutex_);
    return received_;
}
int RecordingSink::closes() {
    std::lock_guard lock(mutex_);
    return closes_;
}
std::optional<std::string> RecordingSink::reason() {
    std::lock_guard lock(mutex_);
    return reason_;
}
std::size_t RecordingSink::largest_chunk() {
    std::lock_guard lock(mutex_);
    return largest_chunk_;
}
std::size_t RecordingSink::chunks() {
    std::lock_guard lock(mutex_);
    return chunks_;
}

std::string ask(LocalPty& pty, RecordingSink& sink, const std::string& expression) {
    // A fresh number for each question keeps an earlier answer from matching, and the '=' after it
    // keeps ANS1 apart from ANS12.
    static std::atomic<int> counter{0};
    const std::string tag = std::to_string(++counter);
    // The echo shows 'A''NS<n>=%s;', the answer reads ANS<n>=<value>;
    if (!pty.write("printf 'A''NS" + tag + "=%s;\\n' \"" + expression + "\"\n")) return "(write failed)";
    const std::string marker = "ANS" + tag + "=";
    if (!sink.wait_for_text(marker)) return "(no answer)";
    // The value ends at the ';' that closes this answer.
    std::string text;
    // The marker may arrive a chunk before the rest of the answer, so the text is looked at again
    // for about a second.
    for (int i = 0; i < 100; ++i) {
        text = sink.text();
        const auto start = text.find(marker) + marker.size();
        const auto end = text.find(";", start);
        if (end != std::string::npos) return text.substr(start, end - start);
        std::this_thread::sleep_for(10ms);
    }
    return "(cut answer)";
}

SlowConsumer::SlowConsumer(Pace pace)
    : RecordingSink(pace.keep_tail), pace_(pace), consumer_([this] { consume_loop(); }) {}

// The flag is set under the mutex so that the consumer cannot check it and then miss the
// notification.
SlowConsumer::~SlowConsumer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    consumer_.join();
}

void SlowConsumer::after_output(std::size_t bytes) {
    backlog_ += bytes;
    max_backlog_ = std::max(max_backlog_, backlog_);
}

bool SlowConsumer::behind() const {
    std::lock_guard lock(mutex_);
    // One stall lasts from here until the consumer is down to the low mark, however often the
    // reader asks meanwhile.
    if (backlog_ > pace_.high && !stalled_) {
        stalled_ = true;
        ++stalls_;
    }
    return backlog_ > pace_.high;
}

void SlowConsumer::on_resume(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    resume_ = std::move(callback);
}

void SlowConsumer::consume_loop() {
    // The fixed seed draws the same sequence of pauses in each run.
    std::minstd_rand rng(7);
    std::unique_lock lock(mutex_);
    while (!stop_) {
        auto wait = pace_.period;
        if (pace_.random_pause.count() > 0 && rng() % 50 == 0)
            wait += std::chrono::milliseconds(rng() % pace_.random_pause.count());
        // Only stop_ ends this wait early; the notifications sent by output do not, so the pace
        // holds.
        changed_.wait_for(lock, wait, [&] { return stop_; });
        // A per_period of 0 takes the whole backlog; with 16384, a backlog of 20000 drops to 3616.
        const std::size_t taken = pace_.per_period == 0 ? backlog_ : std::min(backlog_, pace_.per_period);
        backlog_ -= taken;
        if (stalled_ && backlog_ <= pace_.low) {
            stalled_ = false;
            // Copied and called without the lock, so the callback may call back into this sink.
            auto resume = resume_;
            lock.unlock();
            if (resume) resume();
            lock.lock();
        }
    }
}

std::size_t SlowConsumer::max_backlog() {
    std::lock_guard lock(mutex_);
    return max_backlog_;
}
std::size_t SlowConsumer::stalls() {
    std::lock_guard lock(mutex_);
    return stalls_;
}

namespace {

// A directory that cannot be opened gives an empty list; skipping names with a leading dot leaves
// out "." and "..".
std::vector<std::string> list_dir(const char* path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path)) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

}  // namespace

std::vector<int> live_session_members(int session) {
    std::vector<int> members;
    for (const auto& name : list_dir("/proc")) {
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ends while it is read fails the read ("No such
        // process"): getline leaves the line empty where a stream iterator throws.
        std::ifstream in("/proc/" + name + "/stat");
        std::string stat;
        std::getline(in, stat);
        // "pid (comm) state ppid pgrp session ..."; comm may hold anything.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state;
        int ppid, pgrp, sid;
        if (!(rest >> state >> ppid >> pgrp >> sid)) continue;
        // Zombies still have a stat entry but no longer run, so they do not count as live.
        if (sid == session && state != 'Z' && state != 'X') members.push_back(std::stoi(name));
    }
    return members;
}

// Includes the descriptor that opendir itself holds during the listing, so compare two counts
// rather than rely on one.
std::size_t open_fd_count() { return list_dir("/proc/self/fd").size(); }
std::size_t thread_count() { return list_dir("/proc/self/task").size(); }

}  // namespace kelo_pty_test
