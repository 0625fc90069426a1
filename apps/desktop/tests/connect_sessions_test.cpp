// The connect road, the host-key question and the terminal session commands
// against OpenSSH's sshd on loopback, through the real dispatcher.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <thread>

#include "command_fixture.hpp"
#include "kelo/store/secrets.hpp"
#include "suite_sshd.hpp"
#include "support/sshd.hpp"

namespace {

using nlohmann::json;
namespace secrets = kelo_store::secrets;

// Runs each test with a temporary HOME and no agent variable, so the keys and the agent of the
// machine's user cannot change which sign-in methods are tried.
class ConnectRoad : public kelo_test::WithSuiteSshd<kelo_test::CommandFixture> {
protected:
    void SetUp() override {
        // Skips before anything is changed; TearDown tests the same condition, so it does not
        // restore an environment that was never saved.
        if (!sshd_) GTEST_SKIP() << "needs root and sshd";
        CommandFixture::SetUp();
        home_ = dir_ / "home";
        std::filesystem::create_directories(home_ / ".ssh");
        // Copied into a string because the pointer from getenv may stop being valid once setenv
        // changes the variable.
        saved_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", home_.c_str(), 1);
        // Stays empty when the variable was not set, and TearDown then leaves it unset instead of
        // setting it to an empty string.
        if (const char* sock = std::getenv("SSH_AUTH_SOCK")) saved_sock_ = sock;
        unsetenv("SSH_AUTH_SOCK");
        state_->host_key_answer_limit = std::chrono::seconds(20);
    }
    void TearDown() override {
        if (!sshd_) return;
        setenv("HOME", saved_home_.c_str(), 1);
        if (saved_sock_) setenv("SSH_AUTH_SOCK", saved_sock_->c_str(), 1);
        CommandFixture::TearDown();
    }

    // Saves a host that signs in with a password but includes no password in the request, so tests
    // start with none in the keyring. Returns the id that host_save answered with.
    std::string save_password_host() {
        auto h = call_ok("host_save", R"({"input":{"label":"local","hostname":"127.0.0.1","port":)" +
                                          std::to_string(sshd_->port()) + R"(,"username":")" + sshd_->user().name +
                                          R"(","auth":{"kind":"password"}}})");
        return h["id"];
    }

    // Opens a terminal in a task of the dispatcher, answering host-key
    // questions with `accept` from another thread, as the page would.
    struct Opening {
        // Comes from std::async, so destroying an Opening whose answer was not taken blocks until
        // the request has finished.
        std::future<kelo_desktop_lib::run::Outcome> answer;
        std::uint64_t data, events;
    };
    // Both channels are created first because the request carries their ids. With `accept` empty
    // nobody answers the host-key question: the test answers it itself, lets it time out, or
    // expects that none is asked.
    Opening open_ssh(const std::string& request, std::optional<bool> accept = true) {
        Opening o;
        o.data = new_channel();
        o.events = new_channel();
        std::string args = R"({"request":)" + request + R"(,"cols":100,"rows":30,"onData":{"__channel":)" +
                           std::to_string(o.data) + R"(},"onEvent":{"__channel":)" + std::to_string(o.events) + "}}";
        // Needs a thread of its own: call() blocks until the session is open or refused, and the
        // answer to a host-key question has to be sent as a second request in the meantime.
        o.answer = std::async(std::launch::async, [this, args] { return call("session_open_ssh", args); });
        if (accept) {
            auto events = channel(o.events);
            // A key that is already known raises no question; the wait then ends after 15 seconds
            // and the thread finishes without sending anything.
            std::thread([this, events, answer = *accept] {
                if (auto q = events->wait_event("hostKey", std::chrono::seconds(15)))
                    call("hostkey_respond", R"({"requestId":)" + (*q)["requestId"].dump() +
                                                R"(,"accept":)" + (answer ? "true" : "false") + "}");
            }).detach();
        }
        return o;
    }

    // Takes the result out of the future, so it can be called once for each Opening. A refused
    // request fails the expectation and returns the error's JSON.
    json opened_ok(Opening& o) {
        auto out = o.answer.get();
        EXPECT_TRUE(out.ok) << out.json;
        return json::parse(out.json, nullptr, false);
    }

    std::filesystem::path home_;
    std::string saved_home_;
    std::optional<std::string> saved_sock_;
};


// One host goes through four openings whose order matters: nothing typed, a wrong password, the
// right one remembered, and nothing typed again. The last sends the same request as the first and
// succeeds only because of the password saved in between.
TEST_F(ConnectRoad, PasswordHostAsksRemembersAndSignsInFromTheKeyring) {
    std::string id = save_password_host();

    // No password typed, none saved: refused before any network traffic.
    auto first = open_ssh(R"({"hostId":")" + id + R"("})", std::nullopt);
    auto refused = json::parse(first.answer.get().json);
    EXPECT_EQ(refused, json::parse(R"({"code":"needs_password","message":"Introduce la contraseña"})"));
    // The request has already been answered here, so a short wait is enough to show that no
    // question was sent.
    EXPECT_FALSE(channel(first.events)->wait_event("hostKey", std::chrono::milliseconds(100)));

    // A wrong password is refused by the server.
    auto wrong = open_ssh(R"({"hostId":")" + id + R"(","password":"nope","remember":true})");
    EXPECT_EQ(json::parse(wrong.answer.get().json)["code"], "auth_failed");
    // The wrong password was sent with "remember" set, yet it must not be saved: only a sign-in
    // that worked may store it.
    EXPECT_EQ(call_ok("hosts_list")[0]["savedSecrets"]["password"], false);

    // Typed and remembered.
    auto typed = open_ssh(R"({"hostId":")" + id + R"(","password":")" + sshd_->user().password +
                          R"(","remember":true})");
    auto opened = opened_ok(typed);
    ASSERT_TRUE(opened.is_object());
    EXPECT_EQ(opened["sessionId"].get<std::string>().size(), 36u);
    // Taken right after the answer without waiting, which also checks that "connected" is recorded
    // before the request is answered.
    auto events = channel(typed.events)->events();
    EXPECT_EQ(events.front(), json::parse(R"({"type":"status","status":"connecting"})"));
    EXPECT_EQ(events.back(), json::parse(R"({"type":"status","status":"connected"})"));
    auto host = call_ok("hosts_list")[0];
    EXPECT_EQ(host["savedSecrets"]["password"], true);
    EXPECT_NE(host["lastUsedAt"], nullptr);
    // The system detected while connecting is also saved on the host, so the list and the answer
    // to the opening must agree.
    EXPECT_EQ(host["os"], opened["os"]);
    EXPECT_NE(opened["os"], nullptr);  // the probe read this machine's os-release
    call_ok("session_close", R"({"id":)" + opened["sessionId"].dump() + "}");

    // The next time nothing is typed and the known key is not asked about again.
    auto again = open_ssh(R"({"hostId":")" + id + R"("})", std::nullopt);
    auto reopened = opened_ok(again);
    EXPECT_FALSE(channel(again.events)->wait_event("hostKey", std::chrono::milliseconds(10)));
    call_ok("session_close", R"({"id":)" + reopened["sessionId"].dump() + "}");
    EXPECT_TRUE(channel(again.events)->wait_event("closed"));
}

// The host is deleted while the host-key question holds its connection: the
// typed secrets are not left in the keyring and the host is not saved again.
TEST_F(ConnectRoad, HostDeletedWhileConnectingKeepsNoSecrets) {
    std::string id = save_password_host();
    // The passphrase is of no use to a password host; it is sent so that both kinds of secret
    // would be there to leave behind, and the loop at the end looks for both. No thread answers
    // the question, which keeps the connection held until the host is deleted.
    auto opening = open_ssh(R"({"hostId":")" + id + R"(","password":")" + sshd_->user().password +
                                R"(","passphrase":"frase","remember":true})",
                            std::nullopt);
    auto question = channel(opening.events)->wait_event("hostKey", std::chrono::seconds(15));
    ASSERT_TRUE(question);
    call_ok("host_delete", R"({"id":")" + id + R"("})");
    // Sent with call() because this answer's own result is not under test; what counts is how the
    // opening ends.
    call("hostkey_respond", R"({"requestId":)" + (*question)["requestId"].dump() + R"(,"accept":true})");
    auto opened = opened_ok(opening);
    if (opened.is_object()) call_ok("session_close", R"({"id":)" + opened["sessionId"].dump() + "}");

    EXPECT_EQ(call_ok("hosts_list"), json::array());
    for (auto kind : {secrets::SecretKind::Password, secrets::SecretKind::Passphrase}) {
        auto stored = secrets::get(secrets::SecretOwner::Host{id}, kind);
        // The assertion checks that the keyring could be read at all; the expectation below then
        // checks that it holds no value of this kind.
        ASSERT_TRUE(stored);
        EXPECT_FALSE(*stored) << secrets::account_text(kind);
    }
}

// The steps share one list of known keys and build on each other: the refused and the unanswered
// attempt must leave it empty, so that accepting adds the first entry and the changed key has a
// previous one to report.
TEST_F(ConnectRoad, HostKeyQuestion) {
    std::string id = save_password_host();
    std::string request = R"({"hostId":")" + id + R"(","password":")" + sshd_->user().password + R"("})";

    // Refused: nothing stored, the attempt fails.
    std::size_t log_before = sshd_->log().size();
    auto refused = open_ssh(request, false);
    EXPECT_EQ(json::parse(refused.answer.get().json)["code"], "host_key_rejected");
    // The event was recorded before the refusal, so this finds it in the record even though the
    // question is over.
    auto question = channel(refused.events)->wait_event("hostKey");
    ASSERT_TRUE(question);
    EXPECT_EQ((*question)["previousFingerprint"], nullptr);
    EXPECT_EQ((*question)["fingerprint"], sshd_->host_fingerprint());
    EXPECT_EQ((*question)["host"], "127.0.0.1");
    EXPECT_EQ(call_ok("known_hosts_list"), json::array());
    // No secret went out before the key was trusted.
    std::string log = sshd_->log().substr(log_before);
    EXPECT_EQ(log.find("password"), std::string::npos) << log;

    // No answer within the limit: refused, and the question is gone.
    state_->host_key_answer_limit = std::chrono::milliseconds(300);
    // With the limit lowered to 300 ms, silence is tested without waiting the 20 seconds set in
    // SetUp.
    auto silent = open_ssh(request, std::nullopt);
    EXPECT_EQ(json::parse(silent.answer.get().json)["code"], "host_key_rejected");
    EXPECT_TRUE(state_->pending_host_keys->keys().empty());
    state_->host_key_answer_limit = std::chrono::seconds(20);

    // Accepted: stored, then trusted silently.
    auto accepted = open_ssh(request, true);
    auto s1 = opened_ok(accepted);
    auto known = call_ok("known_hosts_list");
    // Exactly one entry shows that neither of the two earlier attempts stored the key.
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0]["fingerprint"], sshd_->host_fingerprint());
    EXPECT_EQ(known[0]["publicKey"], sshd_->host_public_key());
    call_ok("session_close", R"({"id":)" + s1["sessionId"].dump() + "}");

    // A changed key asks again with the previous fingerprint.
    std::string old_fingerprint = sshd_->host_fingerprint();
    // The old fingerprint is copied before the restart, because afterwards host_fingerprint()
    // gives that of the new key.
    sshd_->restart_with_new_host_key();
    auto changed = open_ssh(request, true);
    auto s2 = opened_ok(changed);
    auto q2 = channel(changed.events)->wait_event("hostKey");
    ASSERT_TRUE(q2);
    EXPECT_EQ((*q2)["previousFingerprint"], old_fingerprint);
    // The first entry now has the new fingerprint, so accepting a changed key updates what is
    // stored for this host.
    EXPECT_EQ(call_ok("known_hosts_list")[0]["fingerprint"], sshd_->host_fingerprint());
    call_ok("session_close", R"({"id":)" + s2["sessionId"].dump() + "}");
}

TEST_F(ConnectRoad, QuickConnectAsksForAPasswordOnlyWhenItHadNone) {
    // `extra` is placed after the closing brace of "quick", so it must start with a comma and adds
    // fields beside it, such as ,"password":"wrong". The spaces around the host name and the user
    // are deliberate: the connection works only if they are trimmed.
    auto quick = [&](const std::string& extra) {
        return R"({"quick":{"hostname":" 127.0.0.1 ","port":)" + std::to_string(sshd_->port()) +
               R"(,"username":" )" + sshd_->user().name + R"( "})" + extra + "}";
    };
    // Only the agent, which is unusable (variable unset, socket gone): a password is
    // asked for; a saved host that chose the agent reports the agent instead.
    EXPECT_EQ(json::parse(open_ssh(quick("")).answer.get().json)["code"], "needs_password");
    // The variable is set this time but points to a socket that does not exist, the second way for
    // an agent to be unusable.
    setenv("SSH_AUTH_SOCK", (home_ / "gone.sock").c_str(), 1);
    EXPECT_EQ(json::parse(open_ssh(quick("")).answer.get().json)["code"], "needs_password");
    auto agent_host = call_ok("host_save", R"({"input":{"label":"agent","hostname":"127.0.0.1","port":)" +
                                               std::to_string(sshd_->port()) + R"(,"username":")" +
                                               sshd_->user().name + R"(","auth":{"kind":"agent"}}})");
    auto agent_err = json::parse(open_ssh(R"({"hostId":")" + agent_host["id"].get<std::string>() + R"("})")
                                     .answer.get().json);
    EXPECT_EQ(agent_err["code"], "agent");
    unsetenv("SSH_AUTH_SOCK");
    call_ok("host_delete", R"({"id":)" + agent_host["id"].dump() + "}");

    // A default key the server does not know: refused, so a password is asked for.
    kelo_ssh_test::write_file((home_ / ".ssh" / "id_ed25519").string(),
                              sshd_->make_key("ed25519").private_text(), 0600);
    EXPECT_EQ(json::parse(open_ssh(quick("")).answer.get().json)["code"], "needs_password");
    // With a password given, a refusal is reported as a failed sign-in and not as a request for a
    // password.
    EXPECT_EQ(json::parse(open_ssh(quick(R"(,"password":"wrong")")).answer.get().json)["code"], "auth_failed");

    // "remember" is set although no saved host exists to attach the password to; the host list
    // must stay empty all the same.
    auto ok = open_ssh(quick(R"(,"password":")" + sshd_->user().password + R"(","remember":true)"));
    auto opened = opened_ok(ok);
    // A quick connect stores nothing but the accepted key, under the trimmed name.
    EXPECT_EQ(call_ok("hosts_list"), json::array());
    EXPECT_EQ(call_ok("known_hosts_list")[0]["host"], "127.0.0.1");
    call_ok("session_close", R"({"id":)" + opened["sessionId"].dump() + "}");
}

TEST_F(ConnectRoad, InteractiveShellEchoesResizesAndReportsItsEnd) {
    std::string id = save_password_host();
    auto o = open_ssh(R"({"hostId":")" + id + R"(","password":")" + sshd_->user().password + R"("})");
    auto opened = opened_ok(o);
    std::string sid = opened["sessionId"];
    auto data = channel(o.data);
    auto write = [&](const std::string& text) {
        // Dumping the text as JSON adds the quotes and escapes the carriage return, which may not
        // stand bare inside a JSON string.
        call_ok("session_write", R"({"id":")" + sid + R"(","data":)" + json(text).dump() + "}");
    };
    // The terminal echoes what is typed, so the expected text must not be part of the command.
    // Only the shell turns $((6*7)) into 42, which proves that the command ran.
    write("echo kelo-$((6*7))\r");
    EXPECT_TRUE(data->wait_text("kelo-42"));
    call_ok("session_resize", R"({"id":")" + sid + R"(","cols":132,"rows":43})");
    write("stty size\r");
    // stty prints the rows before the columns, so 132 columns and 43 rows read "43 132".
    EXPECT_TRUE(data->wait_text("43 132"));
    write("exit 3\r");
    auto closed = channel(o.events)->wait_event("closed");
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)["reason"], "la shell terminó con código 3");
    // Checked without waiting: the session must already be gone from the table when "closed" is
    // seen.
    EXPECT_FALSE(state_->sessions->contains(sid));
}

// sshd's processes for an idle terminal's connection are killed: the
// terminal ends at once, with the connection's error as its reason.
TEST_F(ConnectRoad, ServerGoneEndsAnIdleTerminalWithTheReason) {
    std::string id = save_password_host();
    auto o = open_ssh(R"({"hostId":")" + id + R"(","password":")" + sshd_->user().password + R"("})");
    std::string sid = opened_ok(o)["sessionId"];
    call_ok("session_write", R"({"id":")" + sid + R"(","data":"echo listo-$((2*3))\r"})");
    // Waiting for the computed 6 makes sure that the shell is running and the terminal is idle
    // before the server's processes are killed.
    ASSERT_TRUE(channel(o.data)->wait_text("listo-6"));

    sshd_->signal_sessions(SIGKILL);
    // The two-second limit is part of the test: with the default of 20 seconds a slowly noticed
    // loss would pass as well.
    auto closed = channel(o.events)->wait_event("closed", std::chrono::seconds(2));
    ASSERT_TRUE(closed);
    ASSERT_TRUE((*closed)["reason"].is_string()) << closed->dump();
    EXPECT_TRUE((*closed)["reason"].get<std::string>().starts_with("no se pudo conectar: ")) << closed->dump();
    EXPECT_FALSE(state_->sessions->contains(sid));
}

TEST_F(ConnectRoad, ConnectFailuresBeforeTheNetwork) {
    struct Case {
        std::string request;
        const char* code;
        const char* message;
    };
    // An empty "hostId" still counts as given and is looked up, so it answers "not_found" and not
    // "invalid". When "hostId" and "quick" are both present the id decides: "gone" fails although
    // the quick target is complete.
    const Case cases[] = {
        {"{}", "invalid", "Falta el destino de la conexión"},
        {R"({"hostId":""})", "not_found", "El host ya no existe"},
        {R"({"hostId":"gone","quick":{"hostname":"h","port":22,"username":"u"}})", "not_found", "El host ya no existe"},
    };
    for (const auto& c : cases) {
        auto err = json::parse(open_ssh(c.request, std::nullopt).answer.get().json);
        EXPECT_EQ(err["code"], c.code) << c.request;
        EXPECT_EQ(err["message"], c.message) << c.request;
    }
    // HOME is the test's own directory with an empty .ssh, so the key file cannot exist. The
    // message must show the path as it was saved, with the ~ not expanded.
    auto key_host = call_ok("host_save", R"({"input":{"label":"k","hostname":"127.0.0.1","port":22,"username":"u",)"
                                         R"("auth":{"kind":"key","path":"~/.ssh/missing"}}})");
    auto err = json::parse(open_ssh(R"({"hostId":)" + key_host["id"].dump() + "}", std::nullopt).answer.get().json);
    EXPECT_EQ(err["code"], "invalid_key");
    EXPECT_EQ(err["message"], "No se pudo leer ~/.ssh/missing: No such file or directory");
}

// Built on the plain fixture, so it needs neither root nor sshd and is not skipped where those are
// absent.
class LocalSession : public kelo_test::CommandFixture {};

TEST_F(LocalSession, OpensWritesAndCloses) {
    auto data = new_channel(), events = new_channel();
    // Called directly and not from a second thread, since a local shell has no host-key question
    // to answer while it opens.
    auto opened = call_ok("session_open_local", R"({"cols":80,"rows":24,"onData":{"__channel":)" +
                                                     std::to_string(data) + R"(},"onEvent":{"__channel":)" +
                                                     std::to_string(events) + "}}");
    ASSERT_TRUE(opened.is_object());
    EXPECT_EQ(opened["os"], nullptr);
    std::string sid = opened["sessionId"];
    // Compares the whole list: a local session reports "connected" alone, without the "connecting"
    // that comes first over SSH.
    EXPECT_EQ(channel(events)->events(), std::vector<json>{json::parse(R"({"type":"status","status":"connected"})")});
    call_ok("session_write", R"({"id":")" + sid + R"(","data":"echo $TERM_PROGRAM-$COLORTERM\r"})");
    // The echoed command line holds only the variables' names, so this match must come from the
    // shell's output and shows that both were set in its environment.
    EXPECT_TRUE(channel(data)->wait_text("Kelo-truecolor"));
    call_ok("session_close", R"({"id":")" + sid + R"("})");
    auto closed = channel(events)->wait_event("closed");
    ASSERT_TRUE(closed);
    EXPECT_FALSE(state_->sessions->contains(sid));
    // One "closed" only.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A missing event cannot be waited for, so the pause above gives a second "closed" time to
    // arrive before they are counted.
    int n = 0;
    for (const auto& e : channel(events)->events()) n += e["type"] == "closed";
    EXPECT_EQ(n, 1);
}

}  // namespace
