#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "test_sinks.hpp"

using namespace kelo_pty_test;

namespace {

std::unique_ptr<LocalPty> spawn(const std::shared_ptr<RecordingSink>& sink, std::uint16_t cols = 80,
                                std::uint16_t rows = 24) {
    auto pty = LocalPty::spawn(cols, rows, sink);
    if (!pty) ADD_FAILURE() << pty.error().full();
    return pty ? std::move(*pty) : nullptr;
}

// Polls until the condition holds or five seconds pass.
template <class Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

TEST(LocalPty, ShellStartsAtHomeWithTheTerminalVariables) {
    auto sink = std::make_shared<RecordingSink>();
    auto pty = spawn(sink);
    ASSERT_TRUE(pty);
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(ask(*pty, *sink, "$(pwd -P)"), std::filesystem::canonical(home).string());
    EXPECT_EQ(ask(*pty, *sink, "$TERM $COLORTERM $TERM_PROGRAM"), "xterm-256color truecolor Kelo");
}

TEST(LocalPty, ProgramsSeeTheSizeAndItsChanges) {
    auto sink = std::make_shared<RecordingSink>();
    auto pty = spawn(sink, 80, 24);
    ASSERT_TRUE(pty);
    EXPECT_EQ(ask(*pty, *sink, "$(stty size)"), "24 80");
    ASSERT_TRUE(pty->resize(120, 40));
    EXPECT_EQ(ask(*pty, *sink, "$(stty size)"), "40 120");
}

// Bytes come in order, in chunks of at most 16384, without waiting for a
// full buffer; input goes through unchanged (no line-end conversion).
TEST(LocalPty, OutputArrivesInOrderInBoundedChunks) {
    auto sink = std::make_shared<RecordingSink>();
    auto pty = spawn(sink);
    ASSERT_TRUE(pty);
    ASSERT_TRUE(pty->write("stty -echo -onlcr; printf 'RE''ADY\\n'\n"));
    ASSERT_TRUE(sink->wait_for_text("READY\n"));
    ASSERT_TRUE(pty->write("printf 'BE''GIN\\n'; seq 1 20000; printf 'E''ND\\n'\n"));
    ASSERT_TRUE(sink->wait_for_text("END\n"));
    std::string expected = "BEGIN\n";
    for (int i = 1; i <= 20000; ++i) expected += std::to_string(i) + "\n";
    expected += "END\n";
    const auto text = sink->text();
    EXPECT_NE(text.find(expected), std::string::npos);
    EXPECT_LE(sink->largest_chunk(), 16384u);
    EXPECT_GT(sink->chunks(), 7u);  // 108 kB cannot come in fewer
}

// The shell's own end is reported once, with no reason; writing to the ended
// terminal fails rather than waits, and closing it, even twice, is harmless.
TEST(LocalPty, ExitIsReportedOnce) {
    auto sink = std::make_shared<RecordingSink>();
    auto pty = spawn(sink);
    ASSERT_TRUE(pty);
    ASSERT_TRUE(pty->write("exit\n"));
    ASSERT_TRUE(sink->wait_for_close());
    EXPECT_EQ(sink->reason(), std::nullopt);
    // Nothing reads any more: a write fills the terminal and then fails.
    EXPECT_FALSE(pty->write(std::string(100000, '\n')));
    pty->close();
    pty->close();
    pty.reset();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink->closes(), 1);
}

// A write that waits on a full terminal (the program reads no input) is
// released by close, and a write to a terminal whose shell has ended fails
// instead of waiting for ever.
TEST(LocalPty, CloseReleasesAWriteToAFullTerminal) {
    auto sink = std::make_shared<RecordingSink>();
    auto pty = spawn(sink);
    ASSERT_TRUE(pty);
    ASSERT_TRUE(pty->write("sleep 1000\n"));
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines += "una línea que nadie lee\n";
    auto blocked = std::async(std::launch::async, [&] { return pty->write(lines); });
    EXPECT_EQ(blocked.wait_for(500ms), std::future_status::timeout);
    pty->close();
    ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(blocked.get());
    ASSERT_TRUE(sink->wait_for_close());
    EXPECT_FALSE(pty->write(lines));
}

// Dropping a terminal ends the shell, the program in the foreground and the
// background jobs, reaps the shell, joins the reader and closes every
// descriptor it opened; the end is reported once.
TEST(LocalPty, DropEndsEverythingItStarted) {
    const auto fds_before = open_fd_count();
    const auto threads_before = thread_count();
    auto sink = std::make_shared<RecordingSink>();
    auto pty = spawn(sink);
    ASSERT_TRUE(pty);
    const int shell = std::stoi(ask(*pty, *sink, "$$"));
    ASSERT_TRUE(pty->write("sleep 1001 &\n"));
    ask(*pty, *sink, "$!");
    ASSERT_TRUE(pty->write("sleep 1002\n"));
    ASSERT_TRUE(eventually([&] { return live_session_members(shell).size() >= 3; }));

    pty.reset();
    EXPECT_EQ(sink->closes(), 1);
    EXPECT_EQ(waitpid(shell, nullptr, WNOHANG), -1);  // already reaped: no zombie
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(eventually([&] { return live_session_members(shell).empty(); }));
    EXPECT_EQ(thread_count(), threads_before);
    EXPECT_EQ(open_fd_count(), fds_before);
}

// The session registry drops its entry from the sink's `closed`, on the
// reader's own thread.
TEST(LocalPty, CanBeDroppedFromItsOwnEndReport) {
    struct DroppingSink : RecordingSink {
        std::mutex slot_mutex;
        std::unique_ptr<LocalPty> slot;
        void closed(std::optional<std::string> reason) override {
            std::unique_ptr<LocalPty> doomed;
            {
                std::lock_guard lock(slot_mutex);
                doomed = std::move(slot);
            }
            doomed.reset();
            RecordingSink::closed(std::move(reason));
        }
    };
    const auto threads_before = thread_count();
    auto sink = std::make_shared<DroppingSink>();
    auto pty = LocalPty::spawn(80, 24, sink);
    ASSERT_TRUE(pty) << pty.error().full();
    const int shell = std::stoi(ask(**pty, *sink, "$$"));
    LocalPty* raw = pty->get();
    {
        std::lock_guard lock(sink->slot_mutex);
        sink->slot = std::move(*pty);
    }
    ASSERT_TRUE(raw->write("exit\n"));
    ASSERT_TRUE(sink->wait_for_close());
    EXPECT_TRUE(eventually([&] { return thread_count() == threads_before; }));
    EXPECT_EQ(waitpid(shell, nullptr, WNOHANG), -1);
    EXPECT_EQ(sink->closes(), 1);
}

}  // namespace
