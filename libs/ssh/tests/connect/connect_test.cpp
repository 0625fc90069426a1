// Reaching the server: TCP and handshake limits, the host-key check, and the
// end of a connection.

#include "common.hpp"

#include "support/loopback.hpp"
#include "support/recording_sink.hpp"
#include "support/scripted_server.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace kelo_ssh;
using namespace kelo_ssh_test;
using namespace std::chrono_literals;

namespace {

// Shortens only the connect limit. The reply limit keeps its default, so tests that need a short
// one set it themselves.
ConnectOptions quick_limits() {
    ConnectOptions options;
    options.connect_timeout = 1s;
    return options;
}

TEST(Connect, EmptyMethodListFailsWithoutTouchingTheNetwork) {
    // Nothing listens on the port: a connect attempt would fail as "network".
    auto result = connect({"127.0.0.1", static_cast<std::uint16_t>(free_port()), "nadie"}, {}, trust_all());
    ASSERT_FALSE(result);
    // The refusal comes from the list being empty: with one method and a port like this one, the
    // next test gets a network error.
    EXPECT_EQ(result.error().message(), "el servidor rechazó las credenciales");
}

TEST(Connect, RefusedPortGivesTheSystemsText) {
    auto result = connect({"127.0.0.1", static_cast<std::uint16_t>(free_port()), "nadie"}, {Auth::password("x")},
                          trust_all(), quick_limits());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "no se pudo conectar: Connection refused");
}

TEST(Connect, ServerSilentAfterAcceptTimesOut) {
    // TCP connects here but the SSH handshake gets no answer, so the limit has to cover more than
    // the TCP connection.
    SilentServer silent;
    bool asked = false;
    auto started = std::chrono::steady_clock::now();
    // The verifier's assignment also yields true, so one expression records the call and accepts
    // the key.
    auto result = connect({"127.0.0.1", static_cast<std::uint16_t>(silent.port()), "nadie"}, {Auth::password("x")},
                          [&](ServerKey) { return asked = true; }, quick_limits());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "no se pudo conectar: tiempo de espera agotado");
    // Well above the 1 s limit to allow for a busy machine, yet low enough to show that a short
    // limit ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // The handshake did not get as far as a host key, so there was nothing to ask about.
    EXPECT_FALSE(asked);
}

TEST(Connect, UnresolvableHostIsANetworkError) {
    auto result = connect({kelo_ssh_test::unresolvable_host, 22, "nadie"}, {Auth::password("x")}, trust_all(), quick_limits());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), std::string("network"));
}

// sshd answers the sign-in late: its processes for the connection are
// stopped while the host key is checked and go on 2.5 s later.
TEST(Connect, TheConnectLimitLeavesASlowSignInAloneAndItsOwnLimitEndsIt) {
    // The server answers about 2.5 s after the key check. In the first case that is past the 1 s
    // connect limit but within the 10 s reply limit, so the sign-in succeeds. In the second it is
    // past the 1 s reply limit, so it times out.
    auto sshd = Sshd::start();
    KELO_REQUIRE_SSHD(sshd);
    struct Case {
        const char* why;
        std::chrono::milliseconds reply_timeout;
        const char* error;  // none: signed in
    } cases[] = {
        {"answer after the 1 s connect limit", 10s, nullptr},
        {"answer after the 1 s reply limit", 1s, "no se pudo conectar: tiempo de espera agotado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ConnectOptions options = quick_limits();
        options.reply_timeout = c.reply_timeout;
        // Declared outside the verifier because the thread must outlive that call, which has to
        // return for the sign-in to start.
        std::thread resume;
        auto result = connect(target_of(*sshd), {Auth::password(sshd->user().password)},
                              [&](ServerKey) {
                                  // The key check falls between the handshake and the sign-in, so
                                  // stopping sshd here puts the whole delay on the sign-in.
                                  sshd->signal_sessions(SIGSTOP);
                                  resume = std::thread([&] {
                                      std::this_thread::sleep_for(2500ms);
                                      sshd->signal_sessions(SIGCONT);
                                  });
                                  return true;
                              },
                              options);
        // This comes before the assertions, since a failed ASSERT returns and destroying a
        // joinable thread ends the program. It also makes sure the stopped processes have been
        // resumed before the next case. The thread is not joinable if the verifier was not
        // reached.
        if (resume.joinable()) resume.join();
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(), c.error);
        } else {
            ASSERT_TRUE(result) << result.error().message();
            // A command still works after the connect limit has long passed, so that limit no
            // longer applies to the connection.
            EXPECT_TRUE(result->exec("true"));
        }
    }
}

// After the sign-in, a server that does not answer a request within the
// reply limit ends it as a time-out, not as an unknown library error.
TEST(Connect, AnUnansweredRequestAfterTheSignInTimesOut) {
    auto sshd = Sshd::start();
    KELO_REQUIRE_SSHD(sshd);
    ConnectOptions options;
    options.reply_timeout = 1s;
    auto conn = connect(target_of(*sshd), {Auth::password(sshd->user().password)}, trust_all(), options);
    ASSERT_TRUE(conn) << conn.error().message();
    // Stopped only once the sign-in is done, so the shell request is what goes unanswered.
    sshd->signal_sessions(SIGSTOP);
    auto shell = conn->open_shell(80, 24, std::make_shared<RecordingSink>());
    // Resumed before the assertion, which may return early and would leave the processes stopped.
    sshd->signal_sessions(SIGCONT);
    ASSERT_FALSE(shell);
    EXPECT_EQ(shell.error().message(), "no se pudo conectar: tiempo de espera agotado");
}

// The application's end: a connect waiting on the server fails at once with
// the closed connection's error, and a live connection ends with its shell.
TEST(Connect, ACancelEndsAConnectWaitingOnTheServerAndALiveConnection) {
    auto sshd = Sshd::start();
    KELO_REQUIRE_SSHD(sshd);
    {
        // The sign-in would wait the whole reply limit: the server is stopped.
        std::stop_source ending;
        ConnectOptions options;
        options.cancel = ending.get_token();
        auto started = std::chrono::steady_clock::now();
        auto result = connect(target_of(*sshd), {Auth::password(sshd->user().password)},
                              [&](ServerKey) {
                                  // The server is stopped before the cancel is requested, so the
                                  // sign-in cannot complete first. Returning true then sends
                                  // connect on to the sign-in instead of ending it as a refused
                                  // key.
                                  sshd->signal_sessions(SIGSTOP);
                                  ending.request_stop();
                                  return true;
                              },
                              options);
        sshd->signal_sessions(SIGCONT);
        ASSERT_FALSE(result);
        // The whole error is compared, so a time-out or a refused key would not pass for a cancel.
        EXPECT_EQ(result.error(), ConnectError::closed());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    }
    {
        std::stop_source ending;
        ConnectOptions options;
        options.cancel = ending.get_token();
        auto conn = connect(target_of(*sshd), {Auth::password(sshd->user().password)}, trust_all(), options);
        ASSERT_TRUE(conn) << conn.error().message();
        auto sink = std::make_shared<RecordingSink>();
        ASSERT_TRUE(conn->open_shell(80, 24, sink));
        ending.request_stop();
        // The end reaches the sink from another thread, so the test waits for it before asking
        // whether the connection is open.
        EXPECT_TRUE(sink->wait_closed());
        EXPECT_FALSE(conn->is_open());
    }
}

TEST(HostKey, VerifierSeesTheServersKeyBeforeAnySignIn) {
    auto sshd = Sshd::start();
    KELO_REQUIRE_SSHD(sshd);
    // Stays empty if the verifier is not called, which tells that apart from a key with empty
    // fields.
    std::optional<ServerKey> seen;
    auto refused = connect(target_of(*sshd), {Auth::password(sshd->user().password)}, [&](ServerKey key) {
        seen = key;
        return false;
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "la host key del servidor no fue aceptada");
    ASSERT_TRUE(seen);
    // The key is compared with what the test server reports about itself, in type, fingerprint and
    // full public key.
    EXPECT_EQ(seen->key_type, "ssh-ed25519");
    EXPECT_EQ(seen->fingerprint, sshd->host_fingerprint());
    EXPECT_EQ(seen->public_key, sshd->host_public_key());
    // The password never left: sshd saw the connection go before any sign-in.
    auto log = sshd->log();
    EXPECT_EQ(log.find("password"), std::string::npos) << log;
    // sshd logs "Accepted" when a sign-in succeeds, so its absence covers the other methods as
    // well.
    EXPECT_EQ(log.find("Accepted"), std::string::npos) << log;
}

TEST(HostKey, ChangedKeyIsShownToTheVerifier) {
    auto sshd = Sshd::start();
    KELO_REQUIRE_SSHD(sshd);
    std::vector<std::string> fingerprints;
    // Accepts both keys, so the second connection succeeds although the key has changed: comparing
    // it with an earlier one is left to the verifier.
    auto remember = [&](ServerKey key) {
        fingerprints.push_back(key.fingerprint);
        return true;
    };
    auto first = connect(target_of(*sshd), {Auth::password(sshd->user().password)}, remember);
    ASSERT_TRUE(first) << first.error().message();
    first->disconnect();
    sshd->restart_with_new_host_key();
    // The target is built again from sshd, so it holds whatever port the server has after the
    // restart.
    auto second = connect(target_of(*sshd), {Auth::password(sshd->user().password)}, remember);
    ASSERT_TRUE(second) << second.error().message();
    // Two entries for two connections: the verifier is asked once for each. The indexing below
    // needs both.
    ASSERT_EQ(fingerprints.size(), 2u);
    EXPECT_NE(fingerprints[0], fingerprints[1]);
    EXPECT_EQ(fingerprints[1], sshd->host_fingerprint());
}

TEST(Connection, DisconnectIsIdempotentAndEndsTheConnection) {
    auto sshd = Sshd::start();
    KELO_REQUIRE_SSHD(sshd);
    auto conn = connect(target_of(*sshd), {Auth::password(sshd->user().password)}, trust_all());
    ASSERT_TRUE(conn) << conn.error().message();
    // A copy refers to the same connection, so disconnecting through either object closes it for
    // both.
    Connection copy = *conn;
    EXPECT_TRUE(copy.is_open());
    conn->disconnect();
    copy.disconnect();  // already closed: returns normally
    // A command on a closed connection comes back as an ordinary network error.
    auto late = copy.exec("true");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code(), std::string("network"));
    EXPECT_FALSE(copy.is_open());
}

// The "Socket error: " prefix decides the kind. It is cut off and the rest follows the network
// text, so "Socket error: disconnected" becomes "no se pudo conectar: disconnected". Text without
// it is kept whole after "error SSH: ".
TEST(ConnectError, LibraryErrorsSplitIntoNetworkAndProtocol) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"Socket error: Connection reset by peer", "no se pudo conectar: Connection reset by peer"},
        {"Socket error: disconnected", "no se pudo conectar: disconnected"},
        {"kex error : no match for method kex algos", "error SSH: kex error : no match for method kex algos"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConnectError::from_library_text(c.text).message(), c.message) << c.text;
}

}  // namespace
