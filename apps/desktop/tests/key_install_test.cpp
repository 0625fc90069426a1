// Installing a key of the key list on OpenSSH's sshd on loopback, then
// signing in with it, through the real dispatcher. The account's own
// ~/.ssh/authorized_keys is what the command writes, so each test starts
// without ~/.ssh and the suite removes it at the end.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <future>

#include "command_fixture.hpp"
#include "support/sshd.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Works on the real home folder of the account that sshd signs in. The server, the home path and
// the uid are shared by the suite, while ~/.ssh is cleared before each test, so tests do not see
// each other's installed keys.
class KeyInstall : public kelo_test::CommandFixture {
protected:
    static void SetUpTestSuite() {
        sshd_ = kelo_ssh_test::Sshd::start({.home_authorized_keys = true}).release();
        // Without a server home_ stays null too, which TearDownTestSuite checks before it removes
        // anything.
        if (!sshd_) return;
        const passwd* pw = ::getpwnam(sshd_->user().name.c_str());
        ASSERT_NE(pw, nullptr);
        // getpwnam answers from static storage that a later call may overwrite, so the path and
        // uid are copied out here.
        home_ = new fs::path(pw->pw_dir);
        uid_ = pw->pw_uid;
    }
    static void TearDownTestSuite() {
        // Has to come before home_ is deleted, as the path is built from it.
        if (home_) fs::remove_all(*home_ / ".ssh");
        delete home_;
        home_ = nullptr;
        delete sshd_;
        sshd_ = nullptr;
    }

    void SetUp() override {
        // Skips before the base set-up and before ssh_dir(), which dereferences home_.
        if (!sshd_) GTEST_SKIP() << "needs root and sshd";
        CommandFixture::SetUp();
        // remove_all takes a plain file as well as a folder, and Failures leaves a plain file at
        // this path.
        fs::remove_all(ssh_dir());
        state_->host_key_answer_limit = std::chrono::seconds(20);
        // Quick targets try the agent first; none of the user's.
        if (const char* sock = std::getenv("SSH_AUTH_SOCK")) saved_sock_ = sock;
        // The environment belongs to the whole process, so the old value was copied first and
        // TearDown puts it back.
        unsetenv("SSH_AUTH_SOCK");
    }
    // Runs after a skipped SetUp as well, so it returns early where SetUp did nothing.
    void TearDown() override {
        if (!sshd_) return;
        // If the variable was not set before the test, it stays unset.
        if (saved_sock_) setenv("SSH_AUTH_SOCK", saved_sock_->c_str(), 1);
        CommandFixture::TearDown();
    }

    static fs::path ssh_dir() { return *home_ / ".ssh"; }
    static std::string authorized() { return kelo_ssh_test::read_file((ssh_dir() / "authorized_keys").string()); }

    std::string port() const { return std::to_string(sshd_->port()); }
    // A piece of JSON that starts with a comma, to be put after another member of the request
    // object. The password is not escaped, so it must need no escaping.
    std::string with_password() const { return R"(,"password":")" + sshd_->user().password + "\""; }
    // Stores no password, so the request has to carry it. Another host is saved on each call.
    std::string password_host() {
        auto h = call_ok("host_save", R"({"input":{"label":"local","hostname":"127.0.0.1","port":)" + port() +
                                          R"(,"username":")" + sshd_->user().name + R"(","auth":{"kind":"password"}}})");
        return h["id"];
    }
    std::string key_host(const std::string& key_id) {
        auto h = call_ok("host_save", R"({"input":{"label":"with-key","hostname":"127.0.0.1","port":)" + port() +
                                          R"(,"username":")" + sshd_->user().name +
                                          R"(","auth":{"kind":"key","keyId":")" + key_id + R"("}}})");
        return h["id"];
    }

    // Runs key_install in a task of the dispatcher, answering a host-key
    // question with `accept` as the page would (no answer when none).
    struct Installed {
        // null when the key was installed, otherwise the error object; a discarded value if the
        // command's text was not JSON.
        json answer;
        std::vector<json> events;
    };
    // key_install does not return while its host-key question is open, so it runs on another
    // thread while this one looks for the question every 20 ms and answers it. The result is
    // collected before returning, so the fixture outlives the task.
    Installed install(const std::string& key_id, const std::string& request, std::optional<bool> accept = true) {
        auto events_id = new_channel();
        auto events = channel(events_id);
        std::string args = json{{"keyId", key_id}, {"request", json::parse(request)}}.dump();
        // Adds the channel before the closing brace: {"keyId":…,"request":…} becomes
        // {"keyId":…,"request":…,"onEvent":{"__channel":N}}.
        args.insert(args.size() - 1, R"(,"onEvent":{"__channel":)" + std::to_string(events_id) + "}");
        auto pending = std::async(std::launch::async, [this, args] { return call("key_install", args); });
        bool answered = false;
        while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            // With no answer to give, or once a poll has answered, the loop just waits for the
            // command to end.
            if (!accept || answered) continue;
            for (const auto& e : events->events()) {
                if (e["type"] != "hostKey") continue;
                call("hostkey_respond",
                     json{{"requestId", e["requestId"]}, {"accept", *accept}}.dump());
                answered = true;
            }
        }
        auto outcome = pending.get();
        // The events are read after the command has answered, so those it sent on the way are
        // included.
        return {json::parse(outcome.json, nullptr, false), events->events()};
    }

    std::optional<std::string> saved_sock_;
    static kelo_ssh_test::Sshd* sshd_;
    static fs::path* home_;
    static uid_t uid_;
};

// Null until SetUpTestSuite has started the server.
kelo_ssh_test::Sshd* KeyInstall::sshd_ = nullptr;
fs::path* KeyInstall::home_ = nullptr;
uid_t KeyInstall::uid_ = 0;

TEST_F(KeyInstall, InstallsOnceInPrivateFilesAndTheKeySignsIn) {
    auto key = call_ok("key_generate", R"({"label":"Portátil"})");
    std::string key_id = key["id"];
    // The host refers to the key before it is installed anywhere; signing in is tried only after
    // the installs.
    std::string signing_host = key_host(key_id);
    // Opens a session with the key host and gives back the answer, or the error object when it
    // fails. A session that opened is closed at once, so no call leaves one running.
    auto sign_in = [&] {
        auto data = new_channel(), events = new_channel();
        auto out = call("session_open_ssh", R"({"request":{"hostId":")" + signing_host +
                                                R"("},"cols":80,"rows":24,"onData":{"__channel":)" +
                                                std::to_string(data) + R"(},"onEvent":{"__channel":)" +
                                                std::to_string(events) + "}}");
        auto answer = json::parse(out.json, nullptr, false);
        if (out.ok) call_ok("session_close", json{{"id", answer["sessionId"]}}.dump());
        return answer;
    };

    // The host key is asked about once; the first answer stores it.
    auto first = install(key_id, R"({"hostId":")" + password_host() + "\"" + with_password() + "}");
    EXPECT_EQ(first.answer, nullptr);
    ASSERT_EQ(first.events.size(), 1u);  // the question, and no status of its own
    EXPECT_EQ(first.events[0]["type"], "hostKey");
    // The file is exactly the public line and one line feed, since the test started without
    // ~/.ssh.
    EXPECT_EQ(authorized(), key["publicKey"].get<std::string>() + "\n");

    struct stat st {};
    ASSERT_EQ(::stat(ssh_dir().c_str(), &st), 0);
    // The mask drops the file type bits. sshd's strict modes refuse keys from a folder or file
    // that others can write, so these modes matter for signing in.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The owner must be the account, not root, under which this test runs.
    EXPECT_EQ(st.st_uid, uid_);
    ASSERT_EQ(::stat((ssh_dir() / "authorized_keys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, uid_);

    // Again, now as a quick target: one line still.
    auto again = install(key_id, R"({"quick":{"hostname":"127.0.0.1","port":)" + port() + R"(,"username":")" +
                                     sshd_->user().name + "\"}" + with_password() + "}");
    EXPECT_EQ(again.answer, nullptr);
    // No question this time: the server's key was stored by the first install, and a quick target
    // at the same address finds it too.
    EXPECT_TRUE(again.events.empty());
    EXPECT_EQ(authorized(), key["publicKey"].get<std::string>() + "\n");

    // The keyring's private key signs in; a key never installed does not.
    EXPECT_TRUE(sign_in()["sessionId"].is_string());
    auto other = call_ok("key_generate", R"({"label":"otra"})");
    // Saving under the same id changes the host instead of adding one, so sign_in, which goes by
    // that id, now uses the other key.
    call_ok("host_save", json{{"input",
                               {{"id", signing_host},
                                {"label", "with-key"},
                                {"hostname", "127.0.0.1"},
                                {"port", sshd_->port()},
                                {"username", sshd_->user().name},
                                {"auth", {{"kind", "key"}, {"keyId", other["id"]}}}}}}
                             .dump());
    EXPECT_EQ(sign_in()["code"], "auth_failed");
}

TEST_F(KeyInstall, LineIsCleanedBeforeInstalling) {
    // A stored public line ending in a line feed, and a comment with an
    // apostrophe, as an imported key may carry.
    auto key = call_ok("key_generate", R"({"label":"x"})");
    // The outer dereference is for the store call, the inner one for the key being found.
    kelo_core::SshKey stored = *(*state_->store->get_key(key["id"].get<std::string>()));
    // Cuts at the last space, which leaves the key type and data without the comment.
    std::string bare = stored.public_key.substr(0, stored.public_key.rfind(' '));
    // Under a new id the upsert adds a second record and leaves the generated key as it was.
    stored.id = "odd";
    stored.public_key = bare + " o'brien's laptop\n";
    ASSERT_TRUE(state_->store->upsert_key(stored));

    std::string request = R"({"hostId":")" + password_host() + "\"" + with_password() + "}";
    EXPECT_EQ(install("odd", request).answer, nullptr);
    // The second install has to recognise the cleaned line as already there; comparing the raw
    // stored line would add it again.
    EXPECT_EQ(install("odd", request).answer, nullptr);
    // The apostrophes are dropped and the stored line feed is not doubled: "o'brien's laptop" and
    // its line feed end up as "obriens laptop" and one line feed.
    EXPECT_EQ(authorized(), bare + " obriens laptop\n");
}

// The order counts: the refusal comes first, while the server's key is still unknown and a
// question is asked, and the blocked folder comes last because it leaves a file in the way.
TEST_F(KeyInstall, Failures) {
    auto key = call_ok("key_generate", R"({"label":"k"})");
    std::string host = password_host();
    std::string request = R"({"hostId":")" + host + "\"" + with_password() + "}";

    // A key deleted meanwhile: answered before any connection.
    auto connections = [] {
        // Counts the connections sshd has logged so far. Searching on from at + 1 steps past the
        // match just found.
        std::string log = sshd_->log();
        std::size_t n = 0;
        for (auto at = log.find("Connection from"); at != std::string::npos; at = log.find("Connection from", at + 1)) ++n;
        return n;
    };
    std::size_t before = connections();
    auto gone = install("gone", request);
    EXPECT_EQ(gone.answer, json::parse(R"({"code":"not_found","message":"La llave ya no existe"})"));
    EXPECT_TRUE(gone.events.empty());
    // The count did not change, so the missing key was noticed without contacting the server.
    EXPECT_EQ(connections(), before);

    // The server's key refused: nothing installed.
    auto refused = install(key["id"], request, false);
    EXPECT_EQ(refused.answer["code"], "host_key_rejected");
    // SetUp removed the folder, so it would exist now only if the command had made it.
    EXPECT_FALSE(fs::exists(ssh_dir()));

    // Signing in refused.
    auto wrong = install(key["id"], R"({"hostId":")" + host + R"(","password":"nope"})");
    EXPECT_EQ(wrong.answer["code"], "auth_failed");

    // ~/.ssh cannot be made: the remote tool's error text.
    kelo_ssh_test::write_file(ssh_dir().string(), "not a folder");
    // A plain file stands where the folder should be, so the remote mkdir fails although signing
    // in works.
    auto blocked = install(key["id"], request);
    EXPECT_EQ(blocked.answer["code"], "files");
    const std::string message = blocked.answer["message"];
    // The rest of the message is the remote tool's wording, which differs between systems, so only
    // the prefix and the mention of .ssh are checked.
    EXPECT_TRUE(message.starts_with("no se pudo escribir authorized_keys: mkdir: ")) << message;
    EXPECT_NE(message.find(".ssh"), std::string::npos) << message;
    // The line feed that ends the tool's output is cut off before the text goes into the message.
    EXPECT_FALSE(message.ends_with("\n")) << message;
}

}  // namespace
