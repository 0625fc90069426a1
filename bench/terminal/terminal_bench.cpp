// Side by side on loopback against OpenSSH's own client, same cipher:
//  1. bytes per second of a 200 MB remote `head -c` received through the shell
//     task (pty), against `ssh -tt` writing the same into /dev/null;
//  2. time from nothing to a usable shell, against `ssh` running `true`.
// Both are timed end to end (connect, sign-in, shell, transfer, close).

#include "kelo/ssh/connection.hpp"
#include "support/process.hpp"
#include "support/sshd.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

using namespace kelo_ssh;
using namespace kelo_ssh_test;
using Clock = std::chrono::steady_clock;

namespace {

// 200 * 1024 * 1024 is 209,715,200 bytes. The heading shifts this right by 20 and prints 200,
// while the rates divide by 1e6, so a run of 2 s counts as about 104.9 MB/s, not 100.
constexpr std::uint64_t kBytes = 200ull * 1024 * 1024;
constexpr int kRounds = 5;
constexpr const char* kCipher = "aes128-gcm@openssh.com";

// Counts output and keeps none of it. The session's thread calls output and closed while main
// blocks in a wait; both waits share one condition variable, and each rechecks its own condition
// on waking.
class CountingSink : public kelo_core::SessionSink {
public:
    void output(std::span<const std::uint8_t> bytes) override {
        bytes_ += bytes.size();
        // The count changes before the lock is taken, but notifying under the lock still matters:
        // a waiter that has just seen zero holds mu_ until it sleeps, so the wake-up cannot fall
        // in between and be lost.
        std::lock_guard lock(mu_);
        cv_.notify_all();
    }
    void closed(std::optional<std::string>) override {
        std::lock_guard lock(mu_);
        closed_ = true;
        cv_.notify_all();
    }
    void wait_output() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return bytes_ > 0; });
    }
    void wait_closed() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return closed_; });
    }
    std::uint64_t bytes() const { return bytes_; }

private:
    std::atomic<std::uint64_t> bytes_{0};
    std::mutex mu_;
    std::condition_variable cv_;
    bool closed_ = false;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes a copy, so the caller's samples keep their round order. The list must not be empty; five
// samples give index 2, the true middle, and an even count gives the upper of the two middle ones.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<std::string> ssh_argv(const Sshd& sshd, const ClientKey& key, bool tty, const std::string& command) {
    // The empty configuration and known-hosts files keep the user's own ssh settings out of the
    // figures, and BatchMode makes ssh fail instead of waiting at a prompt.
    std::vector<std::string> argv{"ssh", "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
                                  "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-c", kCipher,
                                  "-i", key.private_path, "-p", std::to_string(sshd.port())};
    if (tty) argv.push_back("-tt");
    argv.push_back(sshd.user().name + "@127.0.0.1");
    argv.push_back(command);
    return argv;
}

// Prints the cause of a failed connection and returns nothing, on which main ends with status 1.
// The callback accepts whichever host key is shown, as StrictHostKeyChecking=no does for ssh.
std::optional<Connection> open(const Sshd& sshd, const ClientKey& key) {
    auto conn = connect({"127.0.0.1", static_cast<std::uint16_t>(sshd.port()), sshd.user().name},
                        {Auth::key(key.private_text())}, [](ServerKey) { return true; });
    if (!conn) {
        std::fprintf(stderr, "connect failed: %s\n", conn.error().message().c_str());
        return std::nullopt;
    }
    return *conn;
}

}  // namespace

int main() {
    auto sshd = Sshd::start({.password = false});
    if (!sshd) {
        std::fprintf(stderr, "terminal_bench needs root and OpenSSH's sshd\n");
        return 1;
    }
    auto key = sshd->make_key("ed25519");
    sshd->authorize(key);
    const std::string flood = "head -c " + std::to_string(kBytes) + " /dev/zero";

    std::vector<double> ours_rate, peer_rate, ours_start, peer_start;
    // Each round takes all four measurements in turn, so a slow change in the machine's load
    // touches both clients alike.
    for (int round = 0; round < kRounds; ++round) {
        // Throughput, ours: the shell runs the command, then exits.
        {
            auto started = Clock::now();
            auto conn = open(*sshd, key);
            if (!conn) return 1;
            auto sink = std::make_shared<CountingSink>();
            auto shell = conn->open_shell(200, 50, sink);
            if (!shell) return 1;
            // exec puts head in the shell's place, so the session ends with head. Without it the
            // shell would return to its prompt and wait_closed would keep waiting.
            shell->write("exec " + flood + "\n");
            sink->wait_closed();
            // The sink's own count is used because the prompt and the echoed command arrive along
            // with the zeros.
            ours_rate.push_back(static_cast<double>(sink->bytes()) / seconds_since(started) / 1e6);
        }
        // Throughput, OpenSSH.
        {
            auto started = Clock::now();
            auto argv = ssh_argv(*sshd, key, true, flood);
            std::string line;
            // The redirection needs sh, so each argument is quoted to stay one word, the flood
            // command with its spaces included. This holds only while no argument contains a
            // single quote.
            for (const auto& a : argv) line += "'" + a + "' ";
            run({"sh", "-c", line + "> /dev/null"});
            peer_rate.push_back(static_cast<double>(kBytes) / seconds_since(started) / 1e6);
        }
        // Time to a shell, ours: until the shell's first output (its prompt).
        {
            auto started = Clock::now();
            auto conn = open(*sshd, key);
            if (!conn) return 1;
            auto sink = std::make_shared<CountingSink>();
            auto shell = conn->open_shell(80, 24, sink);
            if (!shell) return 1;
            sink->wait_output();
            ours_start.push_back(seconds_since(started) * 1000);
            // The sample is already stored, so closing is not part of it. Waiting for the end
            // keeps this session from running into the ssh measurement that follows.
            shell->close();
            sink->wait_closed();
        }
        // Time to a shell, OpenSSH: connect, sign in, run `true`, exit.
        {
            auto started = Clock::now();
            run(ssh_argv(*sshd, key, false, "true"));
            peer_start.push_back(seconds_since(started) * 1000);
        }
    }

    double ours = median(ours_rate), peer = median(peer_rate);
    std::printf("terminal output, %llu MB through a pty (%s), median of %d:\n",
                static_cast<unsigned long long>(kBytes >> 20), kCipher, kRounds);
    std::printf("  kelo shell task   %8.1f MB/s\n  ssh -tt           %8.1f MB/s\n  ratio             %8.2fx\n", ours, peer,
                ours / peer);
    // Here a ratio below 1 means kelo is quicker, the reverse of the throughput ratio above.
    double ours_ms = median(ours_start), peer_ms = median(peer_start);
    std::printf("connect to shell, median of %d:\n", kRounds);
    std::printf("  kelo (to first output)  %7.1f ms\n  ssh ... true            %7.1f ms\n  ratio                   %7.2fx\n",
                ours_ms, peer_ms, ours_ms / peer_ms);
    return 0;
}
