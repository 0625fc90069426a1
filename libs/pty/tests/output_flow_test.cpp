#include <gtest/gtest.h>

#include "test_sinks.hpp"

using namespace kelo_pty_test;

namespace {

constexpr std::size_t kChunk = 16384;

std::unique_ptr<LocalPty> spawn(const std::shared_ptr<SlowConsumer>& consumer) {
    auto pty = LocalPty::spawn(80, 24, consumer, consumer);
    if (!pty) ADD_FAILURE() << pty.error().full();
    return pty ? std::move(*pty) : nullptr;
}

// `yes` against a consumer that takes 1.6 MB/s: the reader stops at the high
// mark (plus at most one chunk), so the program waits on the full terminal
// instead of filling memory, and Ctrl-C, written while the reader waits, ends
// it with little output left to drain.
TEST(LocalPtyFlow, FloodWaitsForASlowConsumerAndCtrlCEndsIt) {
    auto consumer = std::make_shared<SlowConsumer>(SlowConsumer::Pace{
        .high = 256 * 1024, .low = 64 * 1024, .per_period = 16 * 1024, .period = 10ms, .keep_tail = 8192});
    auto pty = spawn(consumer);
    ASSERT_TRUE(pty);
    ASSERT_TRUE(pty->write("yes\n"));
    std::this_thread::sleep_for(1500ms);
    EXPECT_GT(consumer->stalls(), 0u);
    EXPECT_LE(consumer->max_backlog(), 256 * 1024 + kChunk);

    const auto before_ctrl_c = consumer->received();
    ASSERT_TRUE(pty->write("\x03"));
    // Ctrl-C also drops typed-ahead input, so ask until the shell answers.
    bool answered = false;
    for (int attempt = 0; attempt < 40 && !answered; ++attempt) {
        ASSERT_TRUE(pty->write("printf 'AF''TER\\n'\n"));
        answered = consumer->wait_for_text("AFTER\r\n", 500ms);  // the terminal ends lines with CR LF
    }
    ASSERT_TRUE(answered);
    // What was already read or sat in the terminal's buffer, nothing more.
    EXPECT_LT(consumer->received() - before_ctrl_c, 1024u * 1024u);
    EXPECT_LE(consumer->max_backlog(), 256 * 1024 + kChunk);
}

// Every byte of a long output arrives, in order, through many stalls and
// resumes of a consumer that now and then pauses.
TEST(LocalPtyFlow, LongOutputArrivesWholeThroughStalls) {
    auto consumer = std::make_shared<SlowConsumer>(SlowConsumer::Pace{
        .high = 64 * 1024, .low = 16 * 1024, .per_period = 0, .period = 500us, .random_pause = 20ms});
    auto pty = spawn(consumer);
    ASSERT_TRUE(pty);
    ASSERT_TRUE(pty->write("stty -echo -onlcr; printf 'RE''ADY\\n'\n"));
    ASSERT_TRUE(consumer->wait_for_text("READY\n"));
    ASSERT_TRUE(pty->write("printf 'BE''GIN\\n'; seq 1 3000000; printf 'E''ND\\n'\n"));
    ASSERT_TRUE(consumer->wait_for_text("\nEND\n", 120s));

    std::string expected = "BEGIN\n";
    for (int i = 1; i <= 3000000; ++i) expected.append(std::to_string(i)).push_back('\n');
    expected += "END\n";
    const auto text = consumer->text();
    const auto begin = text.find("BEGIN\n");
    ASSERT_NE(begin, std::string::npos);
    EXPECT_TRUE(text.compare(begin, expected.size(), expected) == 0) << "output differs from seq's";
    EXPECT_GT(consumer->stalls(), 10u);
    EXPECT_LE(consumer->max_backlog(), 64 * 1024 + kChunk);
}

}  // namespace
