// A large upload over a slow link leaves the rest of the connection usable:
// a terminal on another channel and the keepalive still answer quickly.

#include "sftp/sftp_fixture.hpp"
#include "support/loopback.hpp"
#include "support/recording_sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

namespace {

using namespace kelo_ssh_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLinkRate = 1000 * 1000;  // bytes a second, client to server: a home uplink
constexpr off_t kUploadBytes = 200LL * 1000 * 1000;
// What the link passes before the lines are typed: the upload has queued
// whatever it queues by then.
constexpr std::size_t kUnderWay = 2 * 1000 * 1000;
constexpr auto kEchoLimit = 1s;
// What may cross the link once the session has ended: what the connection
// had already taken on, not the transfer's queue.
constexpr std::size_t kAfterEnd = 2 * 1000 * 1000;

class SlowLink : public SftpFixture {};

TEST_F(SlowLink, ATypedLineAndTheKeepaliveAnswerDuringALargeUpload) {
    {
        int fd = ::open(local("grande.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kUploadBytes), 0);  // zeros, read without touching the disk
        ::close(fd);
    }
    Relay relay(sshd_->port(), kLinkRate);
    kelo_ssh::Target target = target_of(*sshd_);
    target.port = static_cast<std::uint16_t>(relay.port());
    // Three probes in a row without a packet back end the connection: the
    // keepalive has to be answered within about a second.
    kelo_ssh::ConnectOptions options;
    options.keepalive_interval = 300ms;
    options.keepalive_max_missed = 3;
    auto conn = kelo_ssh::connect(target, {kelo_ssh::Auth::password(sshd_->user().password)}, trust_all(), options);
    ASSERT_TRUE(conn) << conn.error().message();
    auto sink = std::make_shared<RecordingSink>();
    auto shell = conn->open_shell(80, 24, sink);
    ASSERT_TRUE(shell) << shell.error().message();
    shell->write("echo listo-$((40+2))\n");
    ASSERT_TRUE(sink->wait_for_text("listo-42")) << sink->text();
    auto sftp = kelo_ssh::sftp::Sftp::open(*conn, {}, 2);  // the upload's writes go over two channels
    ASSERT_TRUE(sftp) << sftp.error().message();

    auto upload = std::async(std::launch::async, [&] { return sftp->upload(local("grande.bin"), remote(), {}); });
    struct EndUpload {  // on every way out: the upload would take minutes
        const kelo_ssh::sftp::Sftp& sftp;
        ~EndUpload() { sftp.end(); }
    } end_upload{*sftp};
    auto started = Clock::now();
    while (relay.passed_up() < kUnderWay && Clock::now() - started < 30s) std::this_thread::sleep_for(10ms);
    ASSERT_GE(relay.passed_up(), kUnderWay);

    for (int i = 0; i < 3; ++i) {
        auto typed = Clock::now();
        shell->write("echo linea-$((" + std::to_string(i) + "+100))\n");
        bool echoed = sink->wait_for_text("linea-" + std::to_string(i + 100), 10s);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - typed);
        std::printf("line %d echoed after %lld ms, %zu bytes passed up\n", i, static_cast<long long>(took.count()),
                    relay.passed_up());
        ASSERT_TRUE(echoed) << sink->text();
        EXPECT_LT(took, kEchoLimit);
    }
    EXPECT_TRUE(conn->is_open());
    EXPECT_EQ(upload.wait_for(0s), std::future_status::timeout);  // the lines went beside the upload

    // Ended, the upload sends nothing more: what crosses the link afterwards
    // was already on its way.
    sftp->end();
    const std::size_t at_end = relay.passed_up();
    auto result = upload.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().ends_with(": la sesión SFTP está cerrada")) << result.error().message();
    std::size_t last = relay.passed_up();
    for (auto still = Clock::now(), until = still + 20s; Clock::now() - still < 500ms && Clock::now() < until;) {
        std::this_thread::sleep_for(50ms);
        if (relay.passed_up() != last) {
            last = relay.passed_up();
            still = Clock::now();
        }
    }
    std::printf("after the end %zu bytes crossed the link\n", last - at_end);
    EXPECT_LE(last - at_end, kAfterEnd);
}

}  // namespace
