// Shells and remote commands on a connection: input, size, end reasons,
// keepalive, and output held back by a slow consumer.

#include "common.hpp"

#include "support/recording_sink.hpp"
#include "support/scripted_server.hpp"

#include <fstream>
#include <optional>
#include <thread>

using namespace kelo_ssh;
using namespace kelo_ssh_test;
using namespace std::chrono_literals;

namespace {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        sshd_ = Sshd::start();
        if (!sshd_) GTEST_SKIP() << "needs root and OpenSSH's sshd";
        auto conn = connect(target_of(*sshd_), {Auth::password(sshd_->user().password)}, trust_all());
        ASSERT_TRUE(conn) << conn.error().message();
        conn_.emplace(*conn);
    }

    std::unique_ptr<Sshd> sshd_;
    std::optional<Connection> conn_;
};

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

TEST_F(ShellTest, EchoesInputResizesAndReportsTheExitCode) {
    auto sink = std::make_shared<RecordingSink>();
    auto shell = conn_->open_shell(80, 24, sink);
    ASSERT_TRUE(shell) << shell.error().message();
    shell->write("echo \"$TERM\" hola-$((40+2))\n");
    EXPECT_TRUE(sink->wait_for_text("xterm-256color hola-42")) << sink->text();
    shell->write("stty size | sed 's/ /x/'\n");
    EXPECT_TRUE(sink->wait_for_text("24x80")) << sink->text();
    shell->resize(100, 30);
    shell->write("stty size | sed 's/ /x/'\n");
    EXPECT_TRUE(sink->wait_for_text("30x100")) << sink->text();
    shell->write("exit 3\n");
    ASSERT_TRUE(sink->wait_closed());
    EXPECT_EQ(sink->reason(), "la shell terminó con código 3");
    EXPECT_FALSE(conn_->is_open() && conn_->exec("true"));  // the shell's end disconnected
    shell->resize(10, 10);                                // after the end: dropped quietly
    EXPECT_EQ(sink->closed_count(), 1);
}

TEST_F(ShellTest, ExitZeroAndCloseEndWithoutReason) {
    auto first = std::make_shared<RecordingSink>();
    {
        auto shell = conn_->open_shell(80, 24, first);
        ASSERT_TRUE(shell);
        shell->write("exit 0\n");
        ASSERT_TRUE(first->wait_closed());
        EXPECT_EQ(first->reason(), std::nullopt);
    }
    auto conn = connect(target_of(*sshd_), {Auth::password(sshd_->user().password)}, trust_all());
    ASSERT_TRUE(conn);
    auto second = std::make_shared<RecordingSink>();
    {
        auto shell = conn->open_shell(80, 24, second);
        ASSERT_TRUE(shell);
    }  // dropping the handle closes the queue, which ends the shell
    ASSERT_TRUE(second->wait_closed());
    EXPECT_EQ(second->reason(), std::nullopt);
}

TEST_F(ShellTest, ExecCollectsOutputAndStatus) {
    auto probe = conn_->exec("uname -s 2>/dev/null; echo ---; cat /etc/os-release 2>/dev/null", 5s);
    ASSERT_TRUE(probe) << probe.error().message();
    EXPECT_EQ(probe->stdout_bytes.rfind("Linux\n---\n", 0), 0u) << probe->stdout_bytes;
    EXPECT_NE(probe->stdout_bytes.find("ID="), std::string::npos);
    EXPECT_EQ(probe->exit_status, 0u);

    auto failing = conn_->exec("printf x >&2; exit 1");
    ASSERT_TRUE(failing);
    EXPECT_EQ(failing->stdout_bytes, "");
    EXPECT_EQ(failing->stderr_bytes, "x");
    EXPECT_EQ(failing->exit_status, 1u);

    auto killed = conn_->exec("kill -KILL $$");
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->exit_status, std::nullopt);

    auto slow = conn_->exec("sleep 20", 300ms);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().message(), "no se pudo conectar: tiempo de espera agotado");
    auto after = conn_->exec("echo sigue");  // the abandoned command does not block the connection
    ASSERT_TRUE(after);
    EXPECT_EQ(after->stdout_bytes, "sigue\n");
}

TEST_F(ShellTest, LargeInputReachesTheShellIntact) {
    // 300 KB of input at once, with the terminal echoing it back (the write
    // must not wait for the whole of it while output piles up) and with echo
    // off (sshd then answers each write to the terminal with an ignored packet
    // as long as the write, which must stay below the 256 KiB libssh accepts).
    for (const char* echo : {"echo", "-echo"}) {
        // A shell's end ends its connection: one of its own for each case.
        auto conn = connect(target_of(*sshd_), {Auth::password(sshd_->user().password)}, trust_all());
        ASSERT_TRUE(conn) << conn.error().message();
        auto sink = std::make_shared<RecordingSink>();
        auto shell = conn->open_shell(80, 24, sink);
        ASSERT_TRUE(shell);
        // The input follows once the shell runs the line: typed ahead while the
        // shell still edits its line, it could be flushed with the line
        // editor's terminal settings.
        shell->write(std::string("stty ") + echo + "; echo listo-$((2+2)); wc -c; echo fin-$((1+1))\n");
        ASSERT_TRUE(sink->wait_for_text("listo-4")) << echo;
        std::string big(300'000, 'a');
        for (std::size_t i = 1000; i < big.size(); i += 1000) big[i] = '\n';
        shell->write(big);
        shell->write("\n\x04");
        EXPECT_TRUE(sink->wait_for_text(std::to_string(big.size() + 1))) << echo << ": " << sink->text().substr(0, 400);
        EXPECT_TRUE(sink->wait_for_text("fin-2")) << echo;
        EXPECT_EQ(sink->closed_count(), 0) << echo << ": " << sink->reason().value_or("");
    }
}

TEST_F(ShellTest, SlowConsumerHoldsTheFloodAndCtrlCStillWorks) {
    auto sink = std::make_shared<RecordingSink>();
    auto flow = std::make_shared<ManualFlow>();
    auto shell = conn_->open_shell(80, 24, sink, flow);
    ASSERT_TRUE(shell);
    ASSERT_TRUE(sink->wait_for_text("$ "));
    flow->set_behind(true);
    long before = resident_kib();
    shell->write("yes\n");
    std::this_thread::sleep_for(2s);
    long grown_kib = resident_kib() - before;
    std::size_t received_while_behind = sink->size();
    // Ctrl-C goes out although no output is being read.
    shell->write("\x03");
    shell->write("echo fin-$((1+1))\n");
    std::this_thread::sleep_for(300ms);
    flow->set_behind(false);
    EXPECT_TRUE(sink->wait_for_text("fin-2", 20s));
    EXPECT_LT(grown_kib, 20 * 1024) << "held output must stay in the SSH window";
    EXPECT_LT(sink->size() - received_while_behind, 16u << 20) << "yes kept running after Ctrl-C";
}

TEST_F(ShellTest, OutputHeldBackArrivesByteExact) {
    auto sink = std::make_shared<RecordingSink>();
    auto flow = std::make_shared<ManualFlow>();
    auto shell = conn_->open_shell(80, 24, sink, flow);
    ASSERT_TRUE(shell);
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        // A consumer that falls behind every few milliseconds.
        while (!done) {
            flow->set_behind(true);
            std::this_thread::sleep_for(3ms);
            flow->set_behind(false);
            std::this_thread::sleep_for(3ms);
        }
    });
    shell->write("seq 1 3000000; exit 0\n");
    bool closed = sink->wait_closed(120s);
    done = true;
    consumer.join();
    ASSERT_TRUE(closed);
    std::string expected;
    for (int i = 1; i <= 3'000'000; ++i) expected += std::to_string(i) + "\r\n";
    auto text = sink->text();
    auto start = text.find("1\r\n2\r\n3\r\n4\r\n");
    ASSERT_NE(start, std::string::npos) << text.substr(0, 300);
    EXPECT_TRUE(text.compare(start, expected.size(), expected) == 0);
    EXPECT_EQ(text.find("3000000\r\n", start + expected.size()), std::string::npos);  // nothing twice
}

TEST(ShellEnds, WhenKeepalivesGoUnanswered) {
    ScriptedServer server({.password = "clave", .after_shell = Script::AfterShell::Freeze});
    ConnectOptions options;
    options.keepalive_interval = 200ms;
    auto conn = connect({"127.0.0.1", static_cast<std::uint16_t>(server.port()), "kelo"}, {Auth::password("clave")},
                        trust_all(), options);
    ASSERT_TRUE(conn) << conn.error().message();
    auto sink = std::make_shared<RecordingSink>();
    auto shell = conn->open_shell(80, 24, sink);
    ASSERT_TRUE(shell);
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(sink->wait_closed(5s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 600ms);  // three probes went unanswered first
    EXPECT_EQ(sink->reason(), "no se pudo conectar: tiempo de espera agotado");
}

TEST(ShellEnds, WhenTheConnectionDropsOrBreaks) {
    struct Case {
        Script::AfterShell server;
        std::string reason_start;
        // Of a command asked for afterwards; none: the break's own error or the
        // closed connection's, as the command comes before or after the
        // connection's thread has shut.
        std::optional<std::string> late_code;
    };
    for (const auto& [server_does, reason_start, late_code] : {
             Case{Script::AfterShell::Drop, "no se pudo conectar: ", "network"},
             // The server's socket stays open and quiet after the packet.
             Case{Script::AfterShell::Oversized, "error SSH: ", std::nullopt},
         }) {
        ScriptedServer server({.password = "clave", .after_shell = server_does});
        auto conn = connect({"127.0.0.1", static_cast<std::uint16_t>(server.port()), "kelo"},
                            {Auth::password("clave")}, trust_all());
        ASSERT_TRUE(conn) << conn.error().message();
        auto sink = std::make_shared<RecordingSink>();
        auto shell = conn->open_shell(80, 24, sink);
        ASSERT_TRUE(shell);
        shell->write("hola\n");
        ASSERT_TRUE(sink->wait_closed(5s)) << reason_start;
        ASSERT_TRUE(sink->reason());
        EXPECT_TRUE(sink->reason()->starts_with(reason_start)) << *sink->reason();
        shell->write("nadie lo lee\n");
        auto late = conn->exec("true");
        ASSERT_FALSE(late);
        if (late_code) {
            EXPECT_EQ(late.error().code(), *late_code);
        }
    }
}

}  // namespace
