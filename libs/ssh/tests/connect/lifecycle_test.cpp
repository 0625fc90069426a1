// However a connection ends, nothing of it stays behind: its socket is
// closed, its thread has ended, sshd's processes for it are gone, and the
// server was told (its log shows the disconnect) whenever the sign-in got
// that far.

#include "common.hpp"

#include "kelo/ssh/sftp.hpp"
#include "support/recording_sink.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace kelo_ssh;
using namespace kelo_ssh_test;
using namespace std::chrono_literals;

namespace {

// Repeating each way makes a small leak stand out: one descriptor left per cycle would add 50 to
// the count.
constexpr int kCycles = 50;

std::expected<Connection, ConnectError> signed_in(const Sshd& sshd) {
    return connect(target_of(sshd), {Auth::password(sshd.user().password)}, trust_all());
}

// Counts over the whole log, including earlier connections, so callers compare two readings. Each
// search starts one character after the last match, so the same entry is not counted twice.
std::size_t disconnects_logged(const Sshd& sshd) {
    auto log = sshd.log();
    std::size_t n = 0;
    for (auto at = log.find("Received disconnect"); at != std::string::npos; at = log.find("Received disconnect", at + 1))
        ++n;
    return n;
}

// Waits until `done` holds, for at most `limit`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // Checks every 20 ms until the deadline. The last check after the loop catches a condition
    // that came true during the final sleep.
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// Lets a cycle wait for the forward's end, which is reported through a callback.
struct Stopped {
    std::mutex mu;
    std::condition_variable cv;
    bool called = false;
    bool wait() {
        std::unique_lock lock(mu);
        // The flag is tested before waiting, so a callback that came first is not missed. After 10
        // s without one the result is false.
        return cv.wait_for(lock, 10s, [&] { return called; });
    }
};

struct Way {
    const char* name;
    bool server_told;              // the sign-in got far enough for a disconnect
    // Runs on a thread of its own, so a failure is returned and reported by the caller with the
    // way's name and cycle.
    std::function<bool()> cycle;  // false after a failed expectation
};

// The ways run side by side, to keep the test short; what they leave behind
// is counted once they have all finished.
TEST(Lifecycle, EveryWayOfEndingReleasesEverythingAndTellsTheServer) {
    auto sshd = Sshd::start();
    KELO_REQUIRE_SSHD(sshd);
    auto stranger = sshd->make_key("ed25519");  // never authorised
    const std::vector<Way> ways = {
        {"terminal closed", true,
         [&] {
             // The sink is declared outside the inner block because the wait comes after the shell
             // and connection handles are gone, so the end must not depend on keeping them.
             auto sink = std::make_shared<RecordingSink>();
             {
                 auto conn = signed_in(*sshd);
                 if (!conn) return false;
                 auto shell = conn->open_shell(80, 24, sink);
                 if (!shell) return false;
                 shell->close();
             }
             return sink->wait_closed();
         }},
        {"shell exited", true,
         [&] {
             auto sink = std::make_shared<RecordingSink>();
             auto conn = signed_in(*sshd);
             if (!conn) return false;
             auto shell = conn->open_shell(80, 24, sink);
             if (!shell) return false;
             // Here the remote side ends the shell, while both handles are still held during the
             // wait.
             shell->write("exit\n");
             return sink->wait_closed();
         }},
        {"sftp closed", true,
         [&] {
             auto conn = signed_in(*sshd);
             if (!conn) return false;
             // The connection moves into the SFTP session, so conn must not be used afterwards.
             auto sftp = sftp::Sftp::open(std::move(*conn));
             // Asking for the home folder makes sure the session really works before it is closed.
             if (!sftp || !sftp->home()) return false;
             std::move(*sftp).close();
             return true;
         }},
        {"forward stopped", true,
         [&] {
             // Shared with the callback, so the object still exists if the callback comes after
             // this cycle has given up waiting.
             auto stopped = std::make_shared<Stopped>();
             auto conn = signed_in(*sshd);
             if (!conn) return false;
             // Port 0 lets the system pick a free port, so repeated cycles do not compete for one.
             // Nothing connects to the forward, so its destination is not used.
             auto handle = std::move(*conn).forward_local("127.0.0.1", 0, "127.0.0.1", 9, [stopped](auto) {
                 std::lock_guard lock(stopped->mu);
                 stopped->called = true;
                 stopped->cv.notify_all();
             });
             if (!handle) return false;
             handle->stop();
             return stopped->wait();
         }},
        {"sign-in refused", true,
         [&] {
             auto conn = connect(target_of(*sshd), {Auth::key(stranger.private_text())}, trust_all());
             // The code is checked as well, so a network failure does not pass for a refused
             // sign-in.
             return !conn && conn.error().code() == std::string("auth_failed");
         }},
        {"host key refused", false,
         [&] {
             auto conn = connect(target_of(*sshd), {Auth::password(sshd->user().password)},
                                 [](ServerKey) { return false; });
             return !conn && conn.error().code() == std::string("host_key_rejected");
         }},
    };

    // Connections that are still ending would raise the starting counts and could hide a leak, so
    // the counts wait until sshd has no sessions.
    ASSERT_TRUE(eventually([&] { return sshd->session_pids().empty(); }));
    const auto fds = open_fd_count();
    const auto threads = thread_count();
    const auto told = disconnects_logged(*sshd);
    std::size_t to_tell = 0;
    {
        std::vector<std::thread> running;
        for (const auto& way : ways) {
            // Five of the six ways tell the server, so with 50 cycles each this reaches 250.
            if (way.server_told) to_tell += kCycles;
            running.emplace_back([&way] {
                for (int i = 0; i < kCycles; ++i)
                    if (!way.cycle()) {
                        // A non-fatal failure, so the other ways go on. This one stops, and the
                        // disconnects it did not make will also be missing from the final count.
                        ADD_FAILURE() << way.name << " failed in cycle " << i;
                        return;
                    }
            });
        }
        // The test's own threads must be finished before threads are counted again, and they refer
        // to the ways, which have to outlive them.
        for (auto& t : running) t.join();
    }
    // Closing may finish a little after the cycle returns, hence the wait. The count may also end
    // lower than it began.
    EXPECT_TRUE(eventually([&] { return open_fd_count() <= fds; })) << open_fd_count() << " > " << fds;
    EXPECT_TRUE(eventually([&] { return thread_count() <= threads; })) << thread_count() << " > " << threads;
    EXPECT_TRUE(eventually([&] { return sshd->session_pids().empty(); }))
        << sshd->session_pids().size() << " sshd processes left";
    // The log is read as a difference from the start: with 3 entries before and 250 to tell, at
    // least 253 are needed. More are allowed, since the refused host key is not in the sum.
    EXPECT_TRUE(eventually([&] { return disconnects_logged(*sshd) >= told + to_tell; }))
        << disconnects_logged(*sshd) - told << " disconnects logged of " << to_tell;
}

}  // namespace
