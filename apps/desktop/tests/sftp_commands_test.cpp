// The SFTP commands through the real dispatcher, against OpenSSH's sshd on
// loopback: sessions, listings, folder operations, transfers with their
// progress messages, and the progress throttle on its own clock.

#include <gtest/gtest.h>

#include <pwd.h>

#include <future>
#include <random>

#include "command_fixture.hpp"
#include "commands/files/cmd_files.hpp"
#include "suite_sshd.hpp"
#include "support/process.hpp"
#include "support/sshd.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The one answer for an id that was never opened, a session already closed, and a transfer cut off
// by a close.
const json kClosed = {{"code", "closed"}, {"message", "La sesión SFTP ya no está abierta"}};

// The reporter takes its clock as a function, so the test moves the time by hand and needs no
// sleeping.
TEST(SftpProgress, FirstAlwaysThenAtMostEvery100msAndEveryOneAtTheTotal) {
    auto channel = std::make_shared<kelo_test::RecordingChannel>();
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    // Captures now by reference, so setting it before a report changes what the reporter sees.
    auto report = kelo_desktop_lib::cmd_files::progress_reporter(channel, [&] { return now; });
    struct Call {
        int at_ms;
        std::uint64_t done, total;
        bool sent;
    } calls[] = {
        {0, 100, 1000, true},     // the first call
        {50, 200, 1000, false},
        {99, 300, 1000, false},
        {100, 400, 1000, true},   // 100 ms after the last message sent
        {150, 500, 1000, false},
        {160, 1000, 1000, true},  // done has reached the total
        {161, 1200, 1200, true},  // and every call past it
    };
    std::vector<json> expected;
    // The calls at 50 and 99 ms fall within 100 ms of the first message and are dropped, and the
    // one at 100 is sent. The one at 150 is 50 ms after that and dropped. 160 and 161 are early
    // too, but done equals total, so both go out.
    for (const auto& c : calls) {
        now = std::chrono::steady_clock::time_point{std::chrono::hours(1)} + std::chrono::milliseconds(c.at_ms);
        report(c.done, c.total);
        // A dropped call is not made up for later: four messages are expected, with done at 100,
        // 400, 1000 and 1200.
        if (c.sent) expected.push_back({{"done", c.done}, {"total", c.total}});
    }
    EXPECT_EQ(channel->events(), expected);
}

// SetUp does not skip without a server, so the test of unknown ids runs everywhere; tests that
// need sshd begin with REQUIRE_SSHD.
class SftpCommands : public kelo_test::WithSuiteSshd<kelo_test::CommandFixture> {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        // The server runs on this machine, so the tests can write and read the "remote" files
        // directly, without going through SFTP.
        remote_ = std::make_unique<kelo_test::TempDir>("kelo-sftp-cmd-remote");
        local_ = std::make_unique<kelo_test::TempDir>("kelo-sftp-cmd-local");
    }

    // A saved password host on `sshd` whose key is known, so no question is asked.
    std::string host_on(const kelo_ssh_test::Sshd& sshd) {
        auto port = static_cast<std::uint16_t>(sshd.port());
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(state_->store->save_known_host(
            {"127.0.0.1", port, "ssh-ed25519", sshd.host_fingerprint(), sshd.host_public_key(), 1}));
        return call_ok("host_save", json{{"input",
                                          {{"label", "sftp"},
                                           {"hostname", "127.0.0.1"},
                                           {"port", port},
                                           {"username", sshd.user().name},
                                           {"auth", {{"kind", "password"}}}}}}
                                        .dump())["id"];
    }

    // Building the arguments saves a new host first, so two sessions on one server use two saved
    // hosts. The raw outcome is returned so that a failed open can be examined.
    kelo_desktop_lib::run::Outcome open_on(const kelo_ssh_test::Sshd& sshd, std::uint64_t events) {
        return call("sftp_open", json{{"request", {{"hostId", host_on(sshd)}, {"password", sshd.user().password}}},
                                      {"onEvent", {{"__channel", events}}}}
                                     .dump());
    }

    // For tests where opening is not the point. A failure is recorded here with the error text.
    std::string open_session() {
        auto opened = open_on(*sshd_, new_channel());
        EXPECT_TRUE(opened.ok) << opened.json;
        return json::parse(opened.json)["sftpId"];
    }

    static json channel_arg(std::uint64_t id) { return {{"__channel", id}}; }

    std::unique_ptr<kelo_test::TempDir> remote_, local_;
};

// A macro, because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave just the helper and the test would go on with a null sshd_. It uses remote_, so SetUp must
// have run.
#define REQUIRE_SSHD()                                        \
    do {                                                      \
        if (!sshd_) GTEST_SKIP() << "needs root and sshd";    \
        sshd_->hand_over(remote_->path());                    \
    } while (0)

TEST_F(SftpCommands, UnknownIdsAreClosedAndCloseNeverFails) {
    auto progress = new_channel();
    std::string p = json(progress).dump();
    // The arguments are complete apart from the id, so the id is what the commands refuse.
    const std::pair<const char*, std::string> calls[] = {
        {"sftp_list", R"({"id":"nope","path":"/"})"},
        {"sftp_mkdir", R"({"id":"nope","path":"/x"})"},
        {"sftp_rename", R"({"id":"nope","from":"/x","to":"/y"})"},
        {"sftp_remove", R"({"id":"nope","path":"/x","isDir":true})"},
        {"sftp_upload", R"({"id":"nope","local":"/etc/hostname","remoteDir":"/tmp","onProgress":{"__channel":)" + p + "}}"},
        {"sftp_download",
         R"({"id":"nope","remote":"/etc/hostname","isDir":false,"localDir":"/tmp","onProgress":{"__channel":)" + p + "}}"},
    };
    for (const auto& [name, args] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call_err(name, args), kClosed);
    }
    // The transfers were refused before reporting any progress.
    EXPECT_TRUE(channel(progress)->events().empty());
    // Closing is the exception: an unknown id answers null, so a page can close without knowing
    // whether the session is still there.
    EXPECT_EQ(call_ok("sftp_close", R"({"id":"nope"})"), nullptr);
}

TEST_F(SftpCommands, OpenListChangeAndClose) {
    REQUIRE_SSHD();
    auto events = new_channel();
    auto opened = open_on(*sshd_, events);
    ASSERT_TRUE(opened.ok) << opened.json;
    auto answer = json::parse(opened.json);
    std::string id = answer["sftpId"];
    EXPECT_EQ(id.size(), 36u);
    // The home in the answer has to be the account's own folder from the password database.
    std::string home = ::getpwnam(sshd_->user().name.c_str())->pw_dir;
    // Compared as text, which also fixes the order of the fields.
    EXPECT_EQ(opened.json, R"({"sftpId":")" + id + R"(","home":")" + home + R"("})");
    EXPECT_TRUE(channel(events)->events().empty());  // no status events

    // A second session is another connection under another id.
    std::string other = open_session();
    EXPECT_NE(other, id);

    const std::string dir = remote_->path();
    kelo_ssh_test::write_file(dir + "/b.txt", "bb", 0644);
    // Takes the object by value, so adding the id does not touch the caller's. An empty {} arrives
    // as null, which turns into an object when the id is set.
    auto arg = [&](json a) {
        a["id"] = id;
        return a.dump();
    };
    EXPECT_EQ(call_ok("sftp_mkdir", arg({{"path", dir + "/a"}})), nullptr);
    // Uses call instead of call_ok because the text itself is checked below, before parsing loses
    // the field order.
    auto listed = call("sftp_list", arg({{"path", dir}}));
    ASSERT_TRUE(listed.ok) << listed.json;
    // Entries in their record's form, folders first.
    EXPECT_TRUE(listed.json.starts_with(R"([{"name":"a","path":")" + dir + R"(/a","isDir":true,"isSymlink":false,"size":)"))
        << listed.json;
    auto list = json::parse(listed.json);
    ASSERT_EQ(list.size(), 2u);
    // Nine characters for mode 0755, with no leading letter for the file type.
    EXPECT_EQ(list[0]["permissions"], "rwxr-xr-x");
    EXPECT_TRUE(list[0]["modified"].is_number());
    EXPECT_EQ(list[1]["name"], "b.txt");
    EXPECT_EQ(list[1]["size"], 2);

    EXPECT_EQ(call_ok("sftp_rename", arg({{"from", dir + "/b.txt"}, {"to", dir + "/a/c.txt"}})), nullptr);
    // The file was moved by the line above, so the source is missing; the message names the source
    // path and ends with the server's text.
    EXPECT_EQ(call_err("sftp_rename", arg({{"from", dir + "/b.txt"}, {"to", dir + "/d.txt"}})),
              json({{"code", "files"}, {"message", "no se pudo renombrar " + dir + "/b.txt: No such file"}}));
    // The folder still holds c.txt, so removing a folder takes its contents along.
    EXPECT_EQ(call_ok("sftp_remove", arg({{"path", dir + "/a"}, {"isDir", true}})), nullptr);
    EXPECT_EQ(call_ok("sftp_list", arg({{"path", dir}})), json::array());
    EXPECT_EQ(call_err("sftp_list", arg({{"path", dir + "/a"}})),
              json({{"code", "files"}, {"message", "no se pudo abrir " + dir + "/a: No such file"}}));

    EXPECT_EQ(call_ok("sftp_close", arg({})), nullptr);
    // A closed id is treated like one that never existed, and closing it again still succeeds.
    EXPECT_EQ(call_err("sftp_list", arg({{"path", dir}})), kClosed);
    EXPECT_EQ(call_ok("sftp_close", arg({})), nullptr);
    // The other session is still open.
    EXPECT_TRUE(call("sftp_list", json{{"id", other}, {"path", dir}}.dump()).ok);
}

TEST_F(SftpCommands, TransfersReportThrottledProgressAndAnswerTheirTarget) {
    REQUIRE_SSHD();
    std::string id = open_session();
    // In chunks of 256 KiB this makes 12 full ones and a last one of 7 bytes, so the short final
    // chunk is covered too.
    const std::size_t size = 3 * 1024 * 1024 + 7;
    std::string content(size, '\0');
    // A fixed seed gives the same bytes on every run.
    std::mt19937 gen(7);
    for (auto& c : content) c = static_cast<char>(gen());
    kelo_ssh_test::write_file(local_->file("datos.bin"), content);
    kelo_ssh_test::write_file(local_->file("vacio"), "");

    // The order matters: the download fetches the file that the first upload left on the server.
    struct Case {
        const char* command;
        json args;
        std::string target;
        std::size_t size;
    } cases[] = {
        {"sftp_upload", {{"local", local_->file("datos.bin")}, {"remoteDir", remote_->path()}},
         remote_->file("datos.bin"), size},
        {"sftp_download", {{"remote", remote_->file("datos.bin")}, {"isDir", false}, {"localDir", local_->file("")}},
         local_->file("datos.bin"), size},
        {"sftp_upload", {{"local", local_->file("vacio")}, {"remoteDir", remote_->path()}}, remote_->file("vacio"), 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.target);
        auto progress = new_channel();
        c.args["id"] = id;
        c.args["onProgress"] = channel_arg(progress);
        // The command answers the full path of the file it wrote, not just the folder it was
        // given.
        EXPECT_EQ(call_ok(c.command, c.args.dump()), c.target);
        // For the empty file substr(0, 0) gives an empty string, so one comparison serves the
        // three cases.
        EXPECT_EQ(kelo_ssh_test::read_file(c.target), content.substr(0, c.size));
        auto messages = channel(progress)->events();
        if (c.size == 0) {
            // With no bytes to count there is no message at all, not even one saying 0 of 0.
            EXPECT_TRUE(messages.empty());
            continue;
        }
        // The first counted bytes, maybe some throttled messages, and the
        // last (a download counts chunks written, an upload what the server
        // confirmed).
        ASSERT_GE(messages.size(), 2u);
        // At most one message per chunk; the throttle usually makes it fewer.
        EXPECT_LE(messages.size(), 13u);  // 13 chunks
        if (std::string(c.command) == "sftp_download") {
            // The first message follows the first full chunk, 262144 bytes. For an upload the
            // first figure depends on what the server has confirmed, so it is not checked.
            EXPECT_EQ(messages.front(), json({{"done", 256 * 1024}, {"total", size}}));
        }
        // Reaching the total gets past the throttle, so the last message shows the whole size
        // however soon it follows the one before.
        EXPECT_EQ(messages.back(), json({{"done", size}, {"total", size}}));
    }
}

TEST_F(SftpCommands, CloseDuringAnUploadEndsIt) {
    REQUIRE_SSHD();
    std::string id = open_session();
    // 256 MiB, large enough for the upload to be still running when the close arrives.
    const std::size_t size = 256 * 1024 * 1024;
    kelo_ssh_test::write_file(local_->file("grande"), std::string(size, 'g'));
    auto progress = new_channel();
    // The upload does not answer until it ends, so it runs on its own thread. The future of
    // std::async waits in its destructor, so the captured locals stay valid even if an assertion
    // leaves the test early.
    auto upload = std::async(std::launch::async, [&] {
        return call("sftp_upload", json{{"id", id},
                                        {"local", local_->file("grande")},
                                        {"remoteDir", remote_->path()},
                                        {"onProgress", channel_arg(progress)}}
                                       .dump());
    });
    // The first progress message shows that bytes are moving, so the close below falls within the
    // transfer and not before it.
    ASSERT_TRUE(channel(progress)->wait([&] { return !channel(progress)->events().empty(); }));

    auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(call_ok("sftp_close", json{{"id", id}}.dump()), nullptr);
    ASSERT_EQ(upload.wait_for(5s), std::future_status::ready) << "the upload goes on after the close";
    // The wait allows five seconds so that a hanging upload gets its own message; the real limit,
    // counted from before the close was asked, is one second.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    auto done = upload.get();
    ASSERT_FALSE(done.ok) << done.json;
    // The interrupted upload reports the closed session, not a read or write error.
    EXPECT_EQ(json::parse(done.json), kClosed);
    EXPECT_EQ(call_err("sftp_list", json{{"id", id}, {"path", "/"}}.dump()), kClosed);
    // What reached the server is shorter than the file, so the upload really was cut off and did
    // not finish before the close.
    EXPECT_LT(kelo_ssh_test::read_file(remote_->file("grande")).size(), size);
}

TEST_F(SftpCommands, AServerWithoutSftpRegistersNothing) {
    REQUIRE_SSHD();
    // A server of this test's own, so the one shared by the suite keeps its SFTP for the other
    // tests.
    auto plain = kelo_ssh_test::Sshd::start({.sftp_server = ""});
    ASSERT_TRUE(plain);
    auto opened = open_on(*plain, new_channel());
    ASSERT_FALSE(opened.ok);
    // Signing in works here and the subsystem request is what fails, so the code is files and not
    // auth_failed.
    EXPECT_EQ(json::parse(opened.json),
              json({{"code", "files"}, {"message", "el servidor no ofrece SFTP: el servidor rechazó el subsistema sftp"}}));
    // A failed open returns no id that could be closed, so an entry left here would stay for good.
    EXPECT_TRUE(state_->sftps->keys().empty());
}

}  // namespace
