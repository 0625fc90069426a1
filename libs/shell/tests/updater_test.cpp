// The self-updater against a local HTTPS server: finding a release, the
// download with its signature, and replacing the program file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include <glib.h>

#include <kelo/core/unique_fd.hpp>
#include <kelo/shell/app.hpp>
#include <kelo/shell/updater_services.hpp>
#include <kelo/test/temp_dir.hpp>
#include <nlohmann/json.hpp>

#include "core.hpp"
#include "support/https_test_server.hpp"
#include "support/minisign_signer.hpp"
#include "updater.hpp"
#include "updater_page_calls.hpp"

namespace {

using json = nlohmann::json;
using kelo_shell::UpdaterConfig;
using kelo_shell::detail::DownloadEvents;
using kelo_shell::detail::Release;
using kelo_shell::detail::Updater;
using kelo_shell::detail::UpdaterPageCalls;
using kelo_shell_test::read_file;
using kelo_shell_test::write_file;
namespace fs = std::filesystem;

constexpr const char* kInstalled = "0.2.0";
constexpr const char* kOldProgram = "#!/bin/sh\necho old kelo\n";
constexpr std::chrono::milliseconds kCheckTimeout{10000};

// 307205 bytes, so the length is no multiple of a usual buffer size. `i * 7` alone repeats every
// 256 bytes; `i >> 11` adds one more for each 2048-byte block, so byte 0 is 0 and byte 2048 is 1.
// No two blocks are alike, and a lost, doubled or swapped one changes the content.
std::string new_program() {
    std::string content(300 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + (i >> 11));
    return content;
}

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting makes the result comparable with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// What a download reported, in order: "started:<length or ?>", the sum of the
// progress chunks as "bytes:<n>", and "finished".
struct EventLog {
    std::vector<std::string> seen;
    std::uint64_t bytes = 0;
    // The callbacks hold `this`, so the log must stay in place and outlive the download that uses
    // them.
    DownloadEvents events() {
        return {.started = [this](std::optional<std::uint64_t> n) { seen.push_back("started:" + (n ? std::to_string(*n) : "?")); },
                .progress = [this](std::size_t n) {
                    // How the body is cut into chunks depends on the transport, so a run of chunks
                    // leaves one "bytes" entry and the total goes to `bytes`. A chunk after
                    // "finished" would add a second entry and fail the comparison.
                    if (seen.empty() || !seen.back().starts_with("bytes")) seen.push_back("bytes");
                    bytes += n;
                },
                .finished = [this] { seen.push_back("finished"); }};
    }
};

struct UpdaterTest : ::testing::Test {
    kelo_shell_test::HttpsTestServer server;
    kelo_test::TempDir install_dir{"kelo-updater"};
    kelo_shell_test::TestSigningKey key;
    // Must stay below `install_dir`: members are initialised in declaration order and this one
    // reads the folder's path.
    const fs::path program = install_dir.path() / "kelo";
    const std::string content = new_program();

    void SetUp() override { put_old_program(); }

    void put_old_program() {
        write_file(program, kOldProgram);
        // chmod sets the mode exactly, whatever the umask. 0750 differs from the common 0644 and
        // 0755, so the install test can tell a kept mode from a default one.
        ASSERT_EQ(chmod(program.c_str(), 0750), 0);
    }

    // Names the server's own CA file, without which its certificate is not accepted, as the
    // "untrusted certificate" case shows.
    UpdaterConfig config(const std::string& endpoint_path = "/releases/latest.json") const {
        return {.endpoint = server.url(endpoint_path), .public_key = key.public_key_setting(), .ca_file = server.ca_file()};
    }

    Updater updater(const UpdaterConfig& c) const {
        auto u = Updater::create(c, kInstalled, program);
        EXPECT_TRUE(u.has_value()) << u.error();
        return std::move(*u);
    }

    // Publishes `version` with a download at `url_path` signed as `signature`.
    void publish(const std::string& version, const std::string& url_path, const std::string& signature) const {
        // Each call replaces the manifest served before, which lets a test publish case after case
        // at one endpoint.
        server.serve("releases/latest.json",
                     json{{"version", version},
                          {"notes", "Novedades:\n- túneles"},
                          {"pub_date", "2026-12-01T10:00:00Z"},
                          {"platforms", {{"linux-x86_64", {{"url", server.url(url_path)}, {"signature", signature}}}}}}
                         .dump());
    }

    Release found_release() const {
        // The result has two layers: the outer one says whether the check worked, the inner one
        // whether it found something newer. Both are needed before `**release` may be read;
        // otherwise the expectation fails and an empty Release is returned.
        auto release = updater(config()).check(kCheckTimeout);
        EXPECT_TRUE(release.has_value() && release->has_value()) << (release ? "no update" : release.error());
        return release && *release ? **release : Release{};
    }
};

TEST_F(UpdaterTest, CreationRefusesUnusableSettings) {
    // Each row spoils one setting. No manifest is published, since the refusal has to come from
    // creation and not from a later check.
    const std::pair<UpdaterConfig, const char*> cases[] = {
        {{.endpoint = "http://127.0.0.1/releases/latest.json", .public_key = key.public_key_setting(), .ca_file = {}}, "must be an https address"},
        {{.endpoint = "", .public_key = key.public_key_setting(), .ca_file = {}}, "must be an https address"},
        {{.endpoint = server.url("/releases/latest.json"), .public_key = "RWQ=", .ca_file = {}}, "invalid minisign public key"},
    };
    for (const auto& [c, expected] : cases) {
        auto u = Updater::create(c, kInstalled, program);
        ASSERT_FALSE(u.has_value()) << expected;
        EXPECT_NE(u.error().find(expected), std::string::npos) << u.error();
    }
    // The settings are valid here, so the installed version is the only possible cause of the
    // refusal.
    auto dev = Updater::create(config(), "dev", program);
    ASSERT_FALSE(dev.has_value());
    EXPECT_NE(dev.error().find("\"dev\" is not a release version"), std::string::npos) << dev.error();
}

TEST_F(UpdaterTest, CheckOffersOnlyANewerRelease) {
    // Semantic versioning order: build metadata does not count, so 0.2.0+rebuild equals the
    // installed 0.2.0. A pre-release ranks below its own release but above earlier ones, so
    // 0.2.1-rc.1 is newer than 0.2.0.
    const std::pair<const char*, bool> cases[] = {
        {"0.1.9", false}, {"0.2.0", false}, {"0.2.0+rebuild", false}, {"0.2.1-rc.1", true}, {"0.3.0", true},
    };
    for (const auto& [version, newer] : cases) {
        // This signature was not made by `key`, yet the check is expected to offer the release:
        // signatures are judged at download.
        publish(version, "/kelo", "c2ln");
        auto release = updater(config()).check(kCheckTimeout);
        ASSERT_TRUE(release.has_value()) << version << ": " << release.error();
        ASSERT_EQ(release->has_value(), newer) << version;
        if (!newer) continue;
        EXPECT_EQ((*release)->version, version);
        EXPECT_EQ((*release)->notes, "Novedades:\n- túneles");
        EXPECT_EQ((*release)->date, "2026-12-01T10:00:00Z");
        EXPECT_EQ((*release)->download.url, server.url("/kelo"));
    }
    // The installed version needs no download entry for this platform.
    server.serve("releases/latest.json", R"({"version": "0.2.0"})");
    // Compare the "no download for us" case of the next test, where a newer version without an
    // entry for this platform is an error.
    auto same = updater(config()).check(kCheckTimeout);
    ASSERT_TRUE(same.has_value()) << same.error();
    EXPECT_FALSE(same->has_value());
}

TEST_F(UpdaterTest, CheckFailuresNameTheirCause) {
    const struct {
        const char* what;
        std::string endpoint_path;
        std::string manifest;          // served at /releases/latest.json when not empty
        bool trusted = true;
        std::string expected;
    } cases[] = {
        {"not found", "/status/404", "", true, "the server answered HTTP 404 for https://127.0.0.1:"},
        {"server error", "/status/503", "", true, "HTTP 503"},
        {"redirect to http", "/redirect?to=http://127.0.0.1:9/releases/latest.json", "", true, "only https addresses are allowed"},
        {"malformed manifest", "/releases/latest.json", R"({"version": "0.3.0", )", true, "not valid JSON"},
        {"no download for us", "/releases/latest.json",
         R"({"version": "0.3.0", "platforms": {"darwin-aarch64": {"url": "https://x/k", "signature": "cw=="}}})", true,
         "the release manifest has no download for linux-x86_64"},
        {"untrusted certificate", "/releases/latest.json", R"({"version": "0.3.0"})", false, "network error fetching https://"},
    };
    for (const auto& c : cases) {
        // A manifest stays served for the following cases; the ones that leave it empty ask other
        // paths and never read it.
        if (!c.manifest.empty()) server.serve("releases/latest.json", c.manifest);
        auto settings = config(c.endpoint_path);
        // Creation still succeeds without a CA file; the missing trust shows only when the check
        // connects.
        if (!c.trusted) settings.ca_file.clear();
        auto release = updater(settings).check(kCheckTimeout);
        ASSERT_FALSE(release.has_value()) << c.what;
        EXPECT_NE(release.error().find(c.expected), std::string::npos) << c.what << ": " << release.error();
    }
}

TEST_F(UpdaterTest, CheckGivesUpAfterItsTimeout) {
    const auto start = std::chrono::steady_clock::now();
    // The limit is 400 ms and the bound below 5 s: wide enough for a slow machine, yet it still
    // shows that the short limit was the one in force.
    auto release = updater(config("/stall")).check(std::chrono::milliseconds(400));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(release.has_value());
    EXPECT_NE(release.error().find("timed out"), std::string::npos) << release.error();
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST_F(UpdaterTest, VerifiedDownloadReplacesTheProgramInOneRename) {
    server.serve("kelo-0.3.0", content);
    const auto size = std::to_string(content.size());
    // `started` is the expected first event. With an announced size it is "started:307205", after
    // a redirect too; without one the length is unknown and shows as "?".
    const struct {
        const char* what;
        bool prehashed;
        std::string url_path;
        std::string started;
    } cases[] = {
        {"prehashed signature", true, "/kelo-0.3.0", "started:" + size},
        {"legacy signature, through an https redirect", false, "/redirect?to=" + server.url("/kelo-0.3.0"), "started:" + size},
        {"size not announced", true, "/unsized/kelo-0.3.0", "started:?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before has installed the new content over the program, so the old text and mode
        // are put back first.
        put_old_program();
        publish("0.3.0", c.url_path, key.signature_setting(content, c.prehashed));
        // Kept in a variable because the same updater both downloads and installs.
        const Updater u = updater(config());
        EventLog log;
        auto staged = u.download(found_release(), log.events());
        ASSERT_TRUE(staged.has_value()) << staged.error();
        // The whole sequence is compared, so a missing, repeated or misplaced event fails as well.
        EXPECT_EQ(log.seen, (std::vector<std::string>{c.started, "bytes", "finished"}));
        EXPECT_EQ(log.bytes, content.size());
        // Staged beside the program, which is untouched until install.
        EXPECT_EQ(staged->path().parent_path(), program.parent_path());
        EXPECT_EQ(read_file(program), kOldProgram);

        // Opened before the install, so the descriptor stays on the old file after the name has
        // moved to the new one.
        const kelo_core::UniqueFd old(open(program.c_str(), O_RDONLY | O_CLOEXEC));
        auto installed = u.install(*staged);
        ASSERT_TRUE(installed.has_value()) << installed.error();
        EXPECT_EQ(read_file(program), content);
        struct stat st {};
        ASSERT_EQ(stat(program.c_str(), &st), 0);
        // The mask covers all permission bits, with set-user-id, set-group-id and sticky. The new
        // file must have taken over the old program's 0750.
        EXPECT_EQ(st.st_mode & 07777, 0750u);
        // A reader of the old file still reads the old file whole: it was
        // replaced, not written over.
        char buf[64] = {};
        // The old program is 24 bytes and the buffer 64, so one read takes it whole. Had the file
        // been written over, the read would return 64 bytes of the new content.
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(pread(old.get(), buf, sizeof buf, 0))), kOldProgram);
        // Checked while `staged` still exists: the install itself must have used up the staged
        // file and left no backup.
        EXPECT_EQ(files_in(install_dir.path()), std::vector<std::string>{"kelo"});
    }
}

TEST_F(UpdaterTest, RefusedDownloadsLeaveTheProgramAndNoFileBehind) {
    std::string tampered = content;
    // Flips one bit and keeps the length: byte 1000 goes from 88 to 120. A size check would not
    // notice, only the signature does.
    tampered[1000] ^= 0x20;
    server.serve("tampered", tampered);
    server.serve("kelo-0.3.0", content);
    // Has its own random key id, and the file served in that case is intact, so the refusal is
    // about who signed and not about the content.
    kelo_shell_test::TestSigningKey stranger;
    const struct {
        const char* what;
        std::string url_path;
        std::string signature;
        std::string expected;
    } cases[] = {
        {"a changed file", "/tampered", key.signature_setting(content, true), "signature verification failed"},
        {"signed by a stranger", "/kelo-0.3.0", stranger.signature_setting(content, true), "signature made with another key"},
        {"a malformed signature", "/kelo-0.3.0", "c2lnbmF0dXJl", "malformed signature"},
        {"not found", "/status/404", key.signature_setting(content, true), "HTTP 404"},
        {"redirect to http", "/redirect?to=http://127.0.0.1:9/kelo", key.signature_setting(content, true), "only https"},
    };
    for (const auto& c : cases) {
        publish("0.3.0", c.url_path, c.signature);
        EventLog log;
        // The check inside found_release() has to succeed in each case, the malformed signature
        // included, so that the failure comes from the download.
        auto staged = updater(config()).download(found_release(), log.events());
        ASSERT_FALSE(staged.has_value()) << c.what;
        EXPECT_NE(staged.error().find(c.expected), std::string::npos) << c.what << ": " << staged.error();
        EXPECT_EQ(read_file(program), kOldProgram) << c.what;
        // Also catches a partly written or fully staged file that a refused download failed to
        // remove.
        EXPECT_EQ(files_in(install_dir.path()), std::vector<std::string>{"kelo"}) << c.what;
    }
}

// An installed package's program lives in a folder its user cannot write: the
// download is refused at once with a message that says so, and nothing there
// changes. The attempt runs in a child process as a user without rights to
// the folder (root's writes would go through any mode).
TEST_F(UpdaterTest, AFolderTheUserCannotWriteRefusesTheUpdateClearly) {
    server.serve("kelo-0.3.0", content);
    publish("0.3.0", "/kelo-0.3.0", key.signature_setting(content, true));
    // The updater and the release are made before the folder is locked and before the fork, so the
    // child has only the download left to do.
    const Updater u = updater(config());
    const Release release = found_release();
    // Read and search rights stay, so the program can still be found and read; only creating,
    // renaming or removing entries is denied.
    ASSERT_EQ(chmod(install_dir.path().c_str(), 0555), 0);

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        constexpr uid_t nobody = 65534;
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. When the test is not run as root, the child keeps its user, whom the folder's
        // mode already stops.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
        EventLog log;
        auto staged = u.download(release, log.events());
        // The suffix records whether any event came before the refusal. The exact comparison in
        // the parent then fails if the download had already started.
        const std::string said = staged ? "downloaded" : staged.error() + (log.seen.empty() ? "" : " after events");
        // _exit skips destructors and exit handlers, so the child does not tear down the fixture
        // it shares with the parent, such as the temporary folder. Status 2 means the user could
        // not be changed, 3 that the message could not be written.
        _exit(kelo_core::write_all(out[1], said.data(), said.size()) ? 0 : 3);
    }
    // While the parent holds a write end, the read loop below would never see the end of the pipe.
    close(out[1]);
    std::string said;
    char buf[512];
    // Reads until the child's end closes, as the text may arrive in pieces. Doing this before
    // waitpid keeps the child from blocking on a full pipe.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Write permission comes back before the remaining checks, so a failing one cannot leave a
    // folder whose content an ordinary user is unable to remove.
    ASSERT_EQ(chmod(install_dir.path().c_str(), 0755), 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(said, "No se puede instalar la actualización: el programa está en " + install_dir.path().string() +
                        ", donde este usuario no puede escribir. Actualízalo con el gestor de paquetes del sistema.");
    EXPECT_EQ(read_file(program), kOldProgram);
    EXPECT_EQ(files_in(install_dir.path()), std::vector<std::string>{"kelo"});
}

TEST_F(UpdaterTest, PageCallsCheckDownloadAndInstallInTheBridgeShapes) {
    server.serve("kelo-0.3.0", content);
    publish("0.3.0", "/kelo-0.3.0", key.signature_setting(content, true));
    // One object serves the whole test, because the id given by check is what download and install
    // refer to later.
    UpdaterPageCalls calls(updater(config()));

    auto found = calls.check({{"timeout", 30000}});
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, (json{{"id", 1}, {"version", "0.3.0"}, {"body", "Novedades:\n- túneles"}, {"date", "2026-12-01T10:00:00Z"}}));

    std::vector<json> events;
    auto downloaded = calls.download({{"id", 1}, {"onEvent", {{"__channel", 4}}}}, [&](const json& e) { events.push_back(e); });
    ASSERT_TRUE(downloaded.has_value()) << downloaded.error();
    EXPECT_EQ(*downloaded, nullptr);
    // Start, at least one progress event and finish. It also guards front() and back(), which must
    // not be called on an empty vector.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (json{{"event", "Started"}, {"data", {{"contentLength", content.size()}}}}));
    EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
    std::uint64_t received = 0;
    // Walks what lies between the first and the last event: with five events, indexes 1 to 3.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i]["event"], "Progress");
        received += events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(received, content.size());

    auto installed = calls.install({{"id", 1}});
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(*installed, nullptr);
    EXPECT_EQ(read_file(program), content);

    // The calls run in the order written, after the install above. The first row therefore shows
    // that an install uses up the download: the same id cannot be installed twice without
    // downloading again.
    const std::pair<std::expected<json, std::string>, const char*> refusals[] = {
        {calls.install({{"id", 1}}), "update 1 has not been downloaded"},
        {calls.download({{"id", 2}}, [](const json&) {}), "no update with id 2 was found"},
        {calls.download({{"id", "1"}}, [](const json&) {}), "`id` must be the id of a found update"},
        {calls.check(json::object()), "`timeout` must be a positive number"},
        {calls.check({{"timeout", 0}}), "`timeout` must be a positive number"},
        {calls.check({{"timeout", "30000"}}), "`timeout` must be a positive number"},
    };
    for (const auto& [result, expected] : refusals) {
        ASSERT_FALSE(result.has_value()) << expected;
        EXPECT_NE(result.error().find(expected), std::string::npos) << result.error();
    }

    // Nothing newer published: the check answers null.
    publish("0.2.0", "/kelo-0.3.0", "c2ln");
    auto current = calls.check({{"timeout", 30000}});
    ASSERT_TRUE(current.has_value()) << current.error();
    EXPECT_EQ(*current, nullptr);
}

// The services as the page reaches them: through the shell's request path,
// answered from their own threads on the main loop. (A download or install
// here would stage beside this test program, so they are only refused.)
TEST_F(UpdaterTest, ShellServicesAnswerThePage) {
    publish("0.3.0", "/kelo-0.3.0", key.signature_setting(content, true));
    kelo_shell::Config settings;
    settings.app_id = "dev.kelo.UpdaterTest";
    settings.product_name = "Kelo";
    // Must be a release version older than the published 0.3.0: creation refuses one like "dev",
    // and an equal one would make the check answer null.
    settings.version = kInstalled;
    settings.updater = config();
    auto app = kelo_shell::App::build(std::move(settings));
    ASSERT_TRUE(app.has_value()) << app.error();
    // The services are registered before finish_start(), and requests are sent only after both
    // have succeeded.
    auto added = kelo_shell::add_updater_services(*app);
    ASSERT_TRUE(added.has_value()) << added.error();
    const auto core = app->core();
    ASSERT_TRUE(core->finish_start());

    // Makes this thread the owner of the default main context, so that the iterations in `ask` may
    // dispatch the answers here.
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    // Sends one request in the page's JSON form and runs the main loop until the callback has
    // filled `answer`, so the requests go strictly one after another.
    const auto ask = [&](const char* service, const json& args) {
        std::optional<json> answer;
        core->receive(json{{"kind", "shell"}, {"name", service}, {"args", args}}.dump(),
                      [&](const std::string& text) { answer = json::parse(text); });
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!answer && std::chrono::steady_clock::now() < give_up) g_main_context_iteration(nullptr, TRUE);
        // A request that got no answer yields a plain string, which equals none of the expected
        // objects and so shows up as an ordinary mismatch.
        return answer.value_or(json("no answer"));
    };
    // The rows are evaluated in order and build on each other: the check creates id 1, the
    // download is refused for its `onEvent` value, and so the install finds id 1 known but not
    // downloaded.
    const std::pair<json, json> cases[] = {
        {ask("updater.check", {{"timeout", 30000}}),
         {{"ok", {{"id", 1}, {"version", "0.3.0"}, {"body", "Novedades:\n- túneles"}, {"date", "2026-12-01T10:00:00Z"}}}}},
        {ask("updater.download", {{"id", 1}, {"onEvent", 5}}),
         {{"err", "invalid args `onEvent` for updater.download: invalid type: expected a channel reference {\"__channel\": id}"}}},
        {ask("updater.install", {{"id", 1}}), {{"err", "update 1 has not been downloaded"}}},
    };
    g_main_context_release(g_main_context_default());
    for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

}  // namespace
