// Local port forwards through OpenSSH's sshd on loopback to plain TCP
// servers of the test's own.

#include "kelo/ssh/connection.hpp"
#include "support/loopback.hpp"
#include "support/process.hpp"
#include "support/sshd.hpp"
#include "connect/common.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <random>
#include <thread>

namespace {

using namespace kelo_ssh_test;
using kelo_ssh::forward::ForwardHandle;
using namespace std::chrono_literals;

// What the forward reported through its stop callback, which may come after
// the test has ended.
class StopRecord : public std::enable_shared_from_this<StopRecord> {
public:
    kelo_ssh::forward::OnStop callback() {
        return [self = shared_from_this()](std::optional<std::string> reason) {
            std::lock_guard lock(self->mu_);
            self->calls_.push_back(std::move(reason));
            self->changed_.notify_all();
        };
    }
    // Waits for the first call; none when it did not come.
    std::optional<std::optional<std::string>> wait(std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(mu_);
        if (!changed_.wait_for(lock, limit, [&] { return !calls_.empty(); })) return std::nullopt;
        return calls_.front();
    }
    std::size_t count() {
        std::lock_guard lock(mu_);
        return calls_.size();
    }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<std::optional<std::string>> calls_;
};

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; i += 8) {
        auto v = gen();
        std::memcpy(out.data() + i, &v, std::min<std::size_t>(8, n - i));
    }
    return out;
}

// Whether something can listen on 127.0.0.1:port now.
bool can_bind(int port) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(s.fd(), 1) == 0;
}

// The listener closes right after the stop callback has returned.
bool soon_bindable(int port) {
    for (int i = 0; i < 100; ++i) {
        if (can_bind(port)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Sends `bytes` and reads the answer to its end at the same time.
std::string round_trip(int port, const std::string& bytes) {
    Socket s = connect_loopback(port);
    if (!s.valid()) return "connect failed";
    auto writer = std::async(std::launch::async, [&] {
        s.send_all(bytes);
        s.shutdown_write();
    });
    std::string back = s.read_to_end();
    writer.get();
    return back;
}

class Forward : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sshd_ = Sshd::start().release(); }
    static void TearDownTestSuite() {
        delete sshd_;
        sshd_ = nullptr;
    }
    void SetUp() override { KELO_REQUIRE_SSHD(sshd_); }

    static kelo_ssh::Connection connect_to(int port) {
        kelo_ssh::Target target{"127.0.0.1", static_cast<std::uint16_t>(port), sshd_->user().name};
        auto conn = kelo_ssh::connect(target, {kelo_ssh::Auth::password(sshd_->user().password)}, trust_all());
        EXPECT_TRUE(conn) << (conn ? "" : conn.error().message());
        return std::move(*conn);
    }

    // A forward from a free loopback port to 127.0.0.1:dest_port.
    static ForwardHandle start(int dest_port, StopRecord& stops, int ssh_port = 0) {
        auto handle = connect_to(ssh_port ? ssh_port : sshd_->port())
                          .forward_local("127.0.0.1", 0, "127.0.0.1", static_cast<std::uint16_t>(dest_port),
                                         stops.callback());
        EXPECT_TRUE(handle) << (handle ? "" : handle.error().message());
        return std::move(*handle);
    }

    static Sshd* sshd_;
};
Sshd* Forward::sshd_ = nullptr;

TEST_F(Forward, CarriesLargeStreamsBothWaysByteExact) {
    TcpServer echo(TcpServer::echo);
    auto stops_box = std::make_shared<StopRecord>();
    StopRecord& stops = *stops_box;
    auto handle = start(echo.port(), stops);
    EXPECT_EQ(handle.local_addr().ip, "127.0.0.1");
    ASSERT_NE(handle.local_addr().port, 0);

    std::string bytes = random_bytes(20 << 20, 1);
    std::string back = round_trip(handle.local_addr().port, bytes);
    EXPECT_EQ(back.size(), bytes.size());
    EXPECT_TRUE(back == bytes) << "the echoed stream differs";
    EXPECT_EQ(stops.count(), 0u);
}

TEST_F(Forward, HoldsDataBackWhileTheClientDoesNotRead) {
    std::string bytes = random_bytes(16 << 20, 7);
    TcpServer source([&](Socket& s) { s.send_all(bytes); });
    auto stops_box = std::make_shared<StopRecord>();
    auto handle = start(source.port(), *stops_box);

    Socket client = connect_loopback(handle.local_addr().port);
    ASSERT_TRUE(client.valid());
    std::this_thread::sleep_for(500ms);  // every buffer on the way fills up meanwhile
    std::string got = client.read_to_end();
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes) << "the stream differs";
}

TEST_F(Forward, ServesManyClientsAtOnce) {
    TcpServer echo(TcpServer::echo);
    auto stops_box = std::make_shared<StopRecord>();
    StopRecord& stops = *stops_box;
    auto handle = start(echo.port(), stops);

    constexpr int kClients = 40;
    std::vector<std::future<bool>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::async(std::launch::async, [&, i] {
            std::string bytes = random_bytes(300'000 + static_cast<std::size_t>(i) * 1000, static_cast<unsigned>(i));
            return round_trip(handle.local_addr().port, bytes) == bytes;
        }));
    }
    for (int i = 0; i < kClients; ++i) EXPECT_TRUE(clients[static_cast<std::size_t>(i)].get()) << "client " << i;
}

TEST_F(Forward, PassesHalfCloseEachWayOnItsOwn) {
    // The destination greets, ends its side at once, and keeps reading.
    std::promise<std::string> received;
    TcpServer server([&](Socket& s) {
        s.send_all("banner");
        s.shutdown_write();
        received.set_value(s.read_to_end());
    });
    auto stops_box = std::make_shared<StopRecord>();
    StopRecord& stops = *stops_box;
    auto handle = start(server.port(), stops);

    Socket client = connect_loopback(handle.local_addr().port);
    ASSERT_TRUE(client.valid());
    EXPECT_EQ(client.read_to_end(), "banner");  // end of stream arrives while our side is open
    ASSERT_TRUE(client.send_all("late words"));
    client.shutdown_write();
    auto got = received.get_future();
    ASSERT_EQ(got.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(got.get(), "late words");
}

TEST_F(Forward, StopsThroughTheHandleOrItsRelease) {
    TcpServer echo(TcpServer::echo);
    for (bool explicit_stop : {true, false}) {
        SCOPED_TRACE(explicit_stop ? "stop()" : "release");
        auto stops_box = std::make_shared<StopRecord>();
    StopRecord& stops = *stops_box;
        std::optional<ForwardHandle> handle = start(echo.port(), stops);
        int port = handle->local_addr().port;
        Socket open_client = connect_loopback(port);
        ASSERT_TRUE(open_client.valid());
        ASSERT_TRUE(open_client.send_all("ping"));
        std::string ping(4, '\0');
        ASSERT_EQ(::recv(open_client.fd(), ping.data(), 4, MSG_WAITALL), 4);

        if (explicit_stop) {
            handle->stop();
            handle->stop();
        }
        handle.reset();
        auto reason = stops.wait();
        ASSERT_TRUE(reason);
        EXPECT_EQ(*reason, std::nullopt);
        // The tunnel ended with the connection; the address is free again.
        EXPECT_EQ(open_client.read_to_end(), "");
        EXPECT_TRUE(soon_bindable(port));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(stops.count(), 1u);
    }
}

TEST_F(Forward, BusyPortFailsWithoutCallback) {
    TcpServer taken(TcpServer::echo);
    auto stops_box = std::make_shared<StopRecord>();
    StopRecord& stops = *stops_box;
    auto handle = connect_to(sshd_->port())
                      .forward_local("127.0.0.1", static_cast<std::uint16_t>(taken.port()), "127.0.0.1", 9,
                                     stops.callback());
    ASSERT_FALSE(handle);
    EXPECT_EQ(handle.error().code(), std::string("network"));
    EXPECT_EQ(handle.error().message(), "no se pudo conectar: no se pudo escuchar en 127.0.0.1:" +
                                            std::to_string(taken.port()) + ": Address already in use");
    auto unknown = connect_to(sshd_->port())
                       .forward_local(unresolvable_host, 0, "127.0.0.1", 9, stops.callback());
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().message().starts_with("no se pudo conectar: no se pudo escuchar en " + unresolvable_host + ":0: "))
        << unknown.error().message();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(stops.count(), 0u);
}

TEST_F(Forward, RefusedDestinationClosesTheClientAndKeepsRunning) {
    int closed_port = free_port();
    auto stops_box = std::make_shared<StopRecord>();
    StopRecord& stops = *stops_box;
    auto handle = start(closed_port, stops);
    for (int i = 0; i < 2; ++i) {
        Socket client = connect_loopback(handle.local_addr().port);
        ASSERT_TRUE(client.valid());
        EXPECT_EQ(client.read_to_end(), "");
    }
    EXPECT_EQ(stops.count(), 0u);
    handle.stop();
    auto reason = stops.wait();
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, std::nullopt);
}

TEST_F(Forward, LostConnectionEndsTheForwardWithoutAClient) {
    TcpServer echo(TcpServer::echo);
    Relay relay(sshd_->port());
    auto stops_box = std::make_shared<StopRecord>();
    StopRecord& stops = *stops_box;
    auto handle = start(echo.port(), stops, relay.port());
    ASSERT_EQ(round_trip(handle.local_addr().port, "before"), "before");

    relay.cut();
    auto reason = stops.wait(2s);
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, std::optional<std::string>("se perdió la conexión SSH"));
    EXPECT_TRUE(soon_bindable(handle.local_addr().port));  // the listener closes right after the report
    handle.stop();  // after the end: nothing more
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(stops.count(), 1u);
}

// A full descriptor table makes accept fail for a moment; the forward waits
// it out and then serves the client that was waiting.
TEST_F(Forward, OutOfDescriptorsForAMomentIsWaitedOut) {
    TcpServer echo(TcpServer::echo);
    auto stops_box = std::make_shared<StopRecord>();
    StopRecord& stops = *stops_box;
    auto handle = start(echo.port(), stops);
    Socket client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));  // made before the table fills
    ASSERT_TRUE(client.valid());
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(handle.local_addr().port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    {
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        low.rlim_cur = static_cast<rlim_t>(open_fd_count() + 8);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<Socket> filling;
        for (int fd; (fd = ::dup(client.fd())) >= 0;) filling.emplace_back(fd);
        // The system completes the connection; the forward's accepts fail.
        int connected = ::connect(client.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        std::this_thread::sleep_for(300ms);
        filling.clear();
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        ASSERT_EQ(connected, 0);
    }
    EXPECT_EQ(stops.count(), 0u);
    ASSERT_TRUE(client.send_all("after"));
    client.shutdown_write();
    EXPECT_EQ(client.read_to_end(), "after");
    EXPECT_EQ(round_trip(handle.local_addr().port, "again"), "again");
}

}  // namespace
