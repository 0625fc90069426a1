// SFTP sessions against OpenSSH's sshd (and a misbehaving server behind it):
// opening, listings, folder and file operations, and several callers on one
// session.

#include "sftp/sftp_fixture.hpp"
#include "support/loopback.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace {

using namespace kelo_ssh_test;
using kelo_core::FileEntry;
using namespace std::chrono_literals;

// Command line for the sftp_server option of Sshd::start; the argument after the program's path
// picks the misbehaviour, such as "quit" or "oversize".
std::string fake_server(const std::string& args) { return std::string(KELO_FAKE_SFTP_SERVER) + " " + args; }

// lstat looks at the link itself, so a link whose target is gone still counts as there.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Whole seconds with zero microseconds, so a listing's modification time can be compared exactly.
// lutimes would change a link, not its target.
void set_mtime(const std::string& path, long seconds) {
    timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::lutimes(path.c_str(), times), 0);
}

std::vector<std::string> names_of(const std::vector<FileEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

class SftpSession : public SftpFixture {};

// The server runs on this machine, so the local account database gives the expected folder.
TEST_F(SftpSession, HomeIsTheAccountsOwnFolder) {
    auto home = sftp().home();
    ASSERT_TRUE(home) << home.error().message();
    EXPECT_EQ(*home, ::getpwnam(sshd_->user().name.c_str())->pw_dir);
}

TEST_F(SftpSession, ListingOrderAndEntries) {
    make_dir(remote("zeta"));
    ::chmod(remote("zeta").c_str(), 0750);
    write_file(remote("alfa"), "12345", 0640);
    // Set by hand because the whole-entry comparison below includes the modification time.
    set_mtime(remote("alfa"), 1700000000);
    write_file(remote(".profile"), "");
    write_file(remote("..."), "x");
    // Link texts are relative to the folder that holds the link: "zeta" leads to the folder made
    // above, while "nada" leads nowhere.
    make_link("zeta", remote("enlace"));
    make_link("alfa", remote("nota"));
    make_link("nada", remote("roto"));

    auto list = sftp().list(remote());
    ASSERT_TRUE(list) << list.error().message();
    // Folders first (a link to one among them), then by lower-cased name;
    // names with dots stay, "." and ".." do not.
    EXPECT_EQ(names_of(*list), (std::vector<std::string>{"enlace", "zeta", "...", ".profile", "alfa", "nota", "roto"}));

    // A missing name records a failure and yields an empty entry, so the checks after it still run
    // and report.
    auto find = [&](const std::string& name) {
        for (const auto& e : *list)
            if (e.name == name) return e;
        ADD_FAILURE() << name;
        return FileEntry{};
    };
    // Compares all fields at once: five bytes of "12345", and mode 0640 spelled as rw-r-----.
    EXPECT_EQ(find("alfa"), (FileEntry{"alfa", remote("alfa"), false, false, 5, 1700000000, "rw-r-----"}));
    auto zeta = find("zeta");
    EXPECT_TRUE(zeta.is_dir);
    EXPECT_FALSE(zeta.is_symlink);
    EXPECT_EQ(zeta.permissions, "rwxr-x---");
    // Links show themselves: their own size (the target's text) and permissions.
    struct Link {
        const char* name;
        bool is_dir;
        std::uint64_t size;
    } links[] = {{"enlace", true, 4}, {"nota", false, 4}, {"roto", false, 4}};
    // The three targets, "zeta", "alfa" and "nada", are four characters each, hence size 4. Only
    // is_dir looks through the link, and for the broken one it is false.
    for (const auto& l : links) {
        SCOPED_TRACE(l.name);
        auto e = find(l.name);
        EXPECT_TRUE(e.is_symlink);
        EXPECT_EQ(e.is_dir, l.is_dir);
        EXPECT_EQ(e.size, l.size);
        EXPECT_EQ(e.permissions, "rwxrwxrwx");
    }

    // A trailing slash joins the same way.
    auto again = sftp().list(remote() + "/");
    ASSERT_TRUE(again);
    // Entries carry their full path, so a doubled slash from the join would show up here.
    EXPECT_EQ(*again, *list);
}

TEST_F(SftpSession, EmptyFolderAndTheRoot) {
    make_dir(remote("vacia"));
    auto empty = sftp().list(remote("vacia"));
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_TRUE(empty->empty());

    auto root = sftp().list("/");
    ASSERT_TRUE(root) << root.error().message();
    // What else the root holds depends on the machine, so the test looks for one folder that is
    // expected there. Its path must be "/etc", with no second slash from joining onto "/".
    bool found = false;
    for (const auto& e : *root) {
        if (e.name != "etc") continue;
        found = true;
        EXPECT_EQ(e.path, "/etc");
        EXPECT_TRUE(e.is_dir);
    }
    EXPECT_TRUE(found);
}

TEST_F(SftpSession, ListingFailuresNameThePath) {
    write_file(remote("archivo"), "x");
    // Made after SetUp handed the remote folder over, so it belongs to the user running the tests
    // and mode 0700 shuts the account out.
    make_dir(remote("privada"));
    ::chmod(remote("privada").c_str(), 0700);  // root's
    struct Case {
        std::string path;
        std::string cause;
    } cases[] = {
        {remote("falta"), "No such file"},
        {remote("archivo"), "No such file"},  // how sftp-server words "not a directory"
        {remote("privada"), "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto list = sftp().list(c.path);
        ASSERT_FALSE(list);
        EXPECT_EQ(list.error().message(), "no se pudo abrir " + c.path + ": " + c.cause);
        EXPECT_STREQ(list.error().code(), "files");
    }
}

TEST_F(SftpSession, FolderAndFileOperations) {
    ASSERT_TRUE(sftp().mkdir(remote("nueva")));
    struct stat st {};
    ASSERT_EQ(::stat(remote("nueva").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_TRUE(sftp().rename(remote("nueva"), remote("movida")));
    EXPECT_FALSE(exists(remote("nueva")));
    EXPECT_TRUE(exists(remote("movida")));
    write_file(remote("movida/f.txt"), "x");
    // The account made "movida" through the session, but the test process wrote f.txt directly, so
    // ownership is passed on before the removal.
    sshd_->hand_over(remote());
    ASSERT_TRUE(sftp().remove(remote("movida/f.txt"), false));
    EXPECT_FALSE(exists(remote("movida/f.txt")));
    // With true the path is removed as a folder; false above removes a single file.
    ASSERT_TRUE(sftp().remove(remote("movida"), true));
    EXPECT_FALSE(exists(remote("movida")));
}

TEST_F(SftpSession, OperationErrorsNameTheirPath) {
    make_dir(remote("hay"));
    write_file(remote("hay/f.txt"), "x");
    sshd_->hand_over(remote());
    using kelo_ssh::ConnectError;
    // The calls run while the array is being filled, in the order written and before the first
    // check. Each one has to fail without changing what the next one finds. Removing a file as a
    // folder reports "abrir" and not "borrar", because the listing of its contents is the step
    // that fails.
    struct Case {
        const char* what;
        std::expected<void, ConnectError> result;
        std::string message;
    } cases[] = {
        {"a folder that exists", sftp().mkdir(remote("hay")), "no se pudo crear " + remote("hay") + ": Failure"},
        {"one level only", sftp().mkdir(remote("no/hay")), "no se pudo crear " + remote("no/hay") + ": No such file"},
        {"the source path, never the target", sftp().rename(remote("falta"), remote("otro")),
         "no se pudo renombrar " + remote("falta") + ": No such file"},
        {"a missing file", sftp().remove(remote("falta"), false), "no se pudo borrar " + remote("falta") + ": No such file"},
        {"a folder removed as a file", sftp().remove(remote("hay"), false),
         "no se pudo borrar " + remote("hay") + ": Failure"},
        {"a file removed as a folder", sftp().remove(remote("hay/f.txt"), true),
         "no se pudo abrir " + remote("hay/f.txt") + ": No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.result);
        EXPECT_EQ(c.result.error().message(), c.message);
        EXPECT_STREQ(c.result.error().code(), "files");
    }
    // Two of the calls aimed at this file or its folder with the wrong kind, and neither may have
    // removed anything.
    EXPECT_TRUE(exists(remote("hay/f.txt")));
}

TEST_F(SftpSession, RecursiveRemovalTakesLinksButNeverTheirTargets) {
    make_dir(remote("a"));
    make_dir(remote("a/b"));
    write_file(remote("a/b/c.txt"), "c");
    write_file(remote("a/d.txt"), "d");
    make_dir(remote("fuera"));
    write_file(remote("fuera/queda.txt"), "q");
    // Leads out of the tree being removed. A removal that followed it would delete queda.txt, so
    // the link has to go as a plain entry.
    make_link(remote("fuera"), remote("a/enlace"));
    sshd_->hand_over(remote());

    auto removed = sftp().remove(remote("a"), true);
    ASSERT_TRUE(removed) << removed.error().message();
    EXPECT_FALSE(exists(remote("a")));
    EXPECT_EQ(read_file(remote("fuera/queda.txt")), "q");
}

TEST_F(SftpSession, RecursiveRemovalStopsAtTheFirstFailure) {
    // In a sticky folder of root's the account may remove only its own files.
    make_dir(remote("pegajosa"));
    ::chmod(remote("pegajosa").c_str(), 01777);
    // The test needs a.txt to be taken before b.txt, as the name order of listings has it. Only
    // a.txt is handed over, so the first removal works and the second is refused.
    write_file(remote("pegajosa/a.txt"), "a");
    write_file(remote("pegajosa/b.txt"), "b");
    sshd_->hand_over(remote("pegajosa/a.txt"));

    auto removed = sftp().remove(remote("pegajosa"), true);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message(), "no se pudo borrar " + remote("pegajosa/b.txt") + ": Permission denied");
    EXPECT_FALSE(exists(remote("pegajosa/a.txt")));
    EXPECT_TRUE(exists(remote("pegajosa/b.txt")));
}

TEST_F(SftpSession, CallsFromSeveralThreadsOverlap) {
    // The upload puts this file into the remote folder, where the size checks further down expect
    // its 1 MiB (1 << 20 bytes).
    write_file(local("grande"), std::string(1 << 20, 'k'));
    write_file(remote("visible"), "v");

    // A listing answers while an upload on the same session is between two
    // chunks: the upload waits inside its progress call until the listing
    // is done, so one-at-a-time calls would never finish.
    std::promise<std::vector<std::string>> listed;
    auto listed_future = listed.get_future();
    std::thread lister;
    bool first = true;
    // Only the first call starts the listing; later calls return at once, so the thread is created
    // a single time.
    auto progress = [&](std::uint64_t, std::uint64_t) {
        if (!first) return;
        first = false;
        lister = std::thread([&] {
            auto list = sftp().list(remote());
            // An error travels as if it were the one name listed, so the failed search below
            // prints its text.
            listed.set_value(list ? names_of(*list) : std::vector<std::string>{list.error().message()});
        });
        // The time limit turns a deadlock into a failure. The assertion leaves just this callback,
        // after which the upload goes on and can free a listing that was stuck.
        ASSERT_EQ(listed_future.wait_for(20s), std::future_status::ready);
    };
    auto uploaded = sftp().upload(local("grande"), remote(), progress);
    // Joined ahead of the assertion, which may return early: destroying a thread that is still
    // joinable ends the program, and this one also uses the promise above.
    lister.join();
    ASSERT_TRUE(uploaded) << uploaded.error().message();
    auto names = listed_future.get();
    EXPECT_NE(std::find(names.begin(), names.end(), "visible"), names.end()) << names.front();

    // Many callers at once each get their own answers.
    std::vector<std::thread> callers;
    // Eight threads make 25 calls each, 200 in all. Odd threads ask for the 1 MiB file and even
    // ones for the one-byte file, so a reply handed to the wrong caller gives a visibly wrong
    // size.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                auto size = sftp().remote_size(remote(t % 2 ? "grande" : "visible"), false);
                if (size != (t % 2 ? 1u << 20 : 1u)) ++wrong;
            }
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(wrong, 0);
}

// The session runs through a Relay, so the test can cut its connection while the server keeps
// running.
TEST_F(SftpSession, ALostConnectionFailsEveryLaterCall) {
    Relay relay(sshd_->port());
    auto through = open_sftp(*sshd_, relay.port());
    ASSERT_TRUE(through) << through.error().message();
    // Proves that the path through the relay works, so the failures below come from the cut.
    ASSERT_TRUE(through->list(remote()));
    relay.cut();
    // The first call may be the one that meets the loss, while the second begins on a session
    // already broken; both must give the same text.
    for (int i = 0; i < 2; ++i) {
        auto list = through->list(remote());
        ASSERT_FALSE(list);
        EXPECT_EQ(list.error().message(), "no se pudo abrir " + remote() + ": se perdió la conexión SSH");
    }
}

TEST(SftpOpen, ServersWithoutAWorkingSftp) {
    struct Case {
        const char* what;
        std::string server;
        std::string message;
    } cases[] = {
        {"no subsystem configured", "", "el servidor no ofrece SFTP: el servidor rechazó el subsistema sftp"},
        {"a subsystem that ends at once", fake_server("quit"),
         "el servidor no ofrece SFTP: el servidor cerró el canal SFTP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The SFTP server is part of how sshd is started, so each case needs an instance of its
        // own and cannot use the suite's.
        auto sshd = Sshd::start({.sftp_server = c.server});
        KELO_REQUIRE_SSHD(sshd);
        auto opened = open_sftp(*sshd);
        // The failure has to come from opening, not from the first call on a session that looked
        // usable.
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message(), c.message);
        EXPECT_STREQ(opened.error().code(), "files");
    }
}

TEST(SftpOpen, BrokenReplies) {
    struct Case {
        const char* server;
        const char* cause;
        const char* later;
    } cases[] = {
        // A reply that does not hold what it announces fails its own call only.
        {"garbage", "respuesta SFTP mal formada", "Failure"},
        // A length that cannot be right leaves no way to find the next packet.
        {"oversize", "paquete SFTP demasiado largo (2147483632 bytes)", "paquete SFTP demasiado largo (2147483632 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        auto sshd = Sshd::start({.sftp_server = fake_server(c.server)});
        KELO_REQUIRE_SSHD(sshd);
        auto opened = open_sftp(*sshd);
        // Opening succeeds in both cases: the broken reply comes only with the first request,
        // which is home().
        ASSERT_TRUE(opened) << opened.error().message();
        auto home = opened->home();
        ASSERT_FALSE(home);
        EXPECT_EQ(home.error().message(), std::string("no se pudo resolver la carpeta personal: ") + c.cause);
        // The second call shows what became of the session. After "garbage" the server's own
        // "Failure" arrives, so packets are still being read; after "oversize" the same error
        // comes back.
        auto later = opened->list("/");
        ASSERT_FALSE(later);
        EXPECT_EQ(later.error().message(), std::string("no se pudo abrir /: ") + c.later);
    }
}

}  // namespace
