// What a hostile or broken server cannot make the client do: wait for good,
// keep a listing without end, walk a loop of links, or go on copying once
// the session is closed; and how much memory a transfer holds.

#include "sftp/sftp_fixture.hpp"
#include "sftp_transfer.hpp"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace kelo_ssh_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Short limits, so that a test does not wait the real minute.
constexpr kelo_ssh::sftp::ClientTimes kShort{.start = 400ms, .reply = 400ms};

std::unique_ptr<Sshd> hostile(const std::string& mode) {
    return Sshd::start({.sftp_server = std::string(KELO_FAKE_SFTP_SERVER) + " " + mode});
}

// The most memory this process has held, in bytes.
std::uint64_t peak_memory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(SftpWaits, ASilentServerFailsWithinTheLimit) {
    const std::string timed_out = "tiempo de espera agotado: el servidor no respondió en 400 ms";
    struct Case {
        const char* mode;
        std::string message;
    } cases[] = {
        {"mute", "el servidor no ofrece SFTP: " + timed_out},
        {"silent", "no se pudo resolver la carpeta personal: " + timed_out},
        {"cut", "no se pudo resolver la carpeta personal: " + timed_out},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto sshd = hostile(c.mode);
        KELO_REQUIRE_SSHD(sshd);
        auto start = Clock::now();
        auto sftp = open_sftp(*sshd, 0, kShort);
        auto home = sftp ? sftp->home() : std::unexpected(sftp.error());
        ASSERT_FALSE(home) << *home;
        EXPECT_EQ(home.error().message(), c.message);
        EXPECT_STREQ(home.error().code(), "files");
        EXPECT_LT(Clock::now() - start, 10s);
    }
}

// A server that holds our requests and says nothing for the limit ends the
// session, whether it stopped in the middle of a reply or between replies: a
// folder download fails within the limit and every later request fails at
// once with the reason.
TEST(SftpWaits, AServerSilentForTheLimitEndsTheSession) {
    const std::string timed_out = "tiempo de espera agotado: el servidor no respondió en 400 ms";
    for (const char* mode : {"cut", "silent"}) {
        SCOPED_TRACE(mode);
        auto sshd = hostile(mode);
        KELO_REQUIRE_SSHD(sshd);
        kelo_test::TempDir local("kelo-sftp-cut");
        auto sftp = open_sftp(*sshd, 0, kShort);
        ASSERT_TRUE(sftp) << sftp.error().message();
        auto start = Clock::now();
        auto down = sftp->download("/srv/carpeta", true, local.path(), nullptr);
        ASSERT_FALSE(down);
        EXPECT_NE(down.error().message().find(timed_out), std::string::npos) << down.error().message();
        EXPECT_LT(Clock::now() - start, 400ms + 1s);

        auto asked = Clock::now();
        auto later = sftp->list("/");
        ASSERT_FALSE(later);
        EXPECT_EQ(later.error().message(), "no se pudo abrir /: " + timed_out);
        EXPECT_LT(Clock::now() - asked, 100ms);
    }
}

// The limit measures the server, not our queue: requests that wait their
// turn far longer than the limit succeed while replies keep coming.
TEST(SftpWaits, RepliesThatKeepComingNeverRunOutOfTime) {
    auto sshd = hostile("slow");  // one reply every 150 ms
    KELO_REQUIRE_SSHD(sshd);
    auto sftp = open_sftp(*sshd, 0, kShort);
    ASSERT_TRUE(sftp) << sftp.error().message();
    auto start = Clock::now();
    std::vector<std::future<std::expected<std::vector<kelo_core::FileEntry>, kelo_ssh::ConnectError>>> lists;
    for (int i = 0; i < 4; ++i)
        lists.push_back(std::async(std::launch::async, [&] { return sftp->list("/srv"); }));
    for (auto& l : lists) {
        auto listed = l.get();
        EXPECT_TRUE(listed) << listed.error().message();
    }
    // Each listing is four requests: the last ones waited behind the others.
    EXPECT_GT(Clock::now() - start, 1s);
}

// A reply to an id never sent means the replies can no longer be matched to
// their requests: the session ends at once, and so does every later request.
TEST(SftpWaits, AReplyToAnIdNeverSentEndsTheSession) {
    auto sshd = hostile("wrong-ids");
    KELO_REQUIRE_SSHD(sshd);
    auto sftp = open_sftp(*sshd);
    ASSERT_TRUE(sftp) << sftp.error().message();
    for (int i = 0; i < 2; ++i) {
        auto asked = Clock::now();
        auto listed = sftp->list("/");
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.error().message(), "no se pudo abrir /: respuesta SFTP inesperada");
        EXPECT_LT(Clock::now() - asked, 2s);
    }
}

TEST(SftpWaits, EndingTheSessionStopsARunningDownload) {
    auto sshd = hostile("endless-file");
    KELO_REQUIRE_SSHD(sshd);
    kelo_test::TempDir local("kelo-sftp-endless");
    auto sftp = open_sftp(*sshd);
    ASSERT_TRUE(sftp) << sftp.error().message();
    auto down = std::async(std::launch::async,
                           [&] { return sftp->download("/srv/ok.txt", false, local.path(), nullptr); });
    std::uint64_t copied = 0;
    while (down.wait_for(10ms) == std::future_status::timeout && copied < 8 * 1024 * 1024) {
        struct stat st {};
        if (::stat(local.file("ok.txt").c_str(), &st) == 0) copied = static_cast<std::uint64_t>(st.st_size);
    }
    ASSERT_GE(copied, 8u * 1024 * 1024) << "the download ended on its own";

    auto asked = Clock::now();
    sftp->end();
    ASSERT_EQ(down.wait_for(5s), std::future_status::ready);
    EXPECT_LT(Clock::now() - asked, 1s);
    auto result = down.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "error leyendo del servidor: la sesión SFTP está cerrada");
    EXPECT_TRUE(sftp->ended());
    EXPECT_FALSE(sftp->list("/srv"));
}

// A file copied in parts whose middle part fails is cut back to what
// arrived without a gap: never its full length with a hole of zeros.
TEST(SftpStops, AFileInPartsThatFailsLeavesItsWholePrefix) {
    constexpr std::uint64_t kSize = 64ull << 20, kRefusedFrom = 30ull << 20, kRefusedTo = 40ull << 20;
    auto sshd = hostile("holed " + std::to_string(kRefusedFrom) + " " + std::to_string(kRefusedTo));
    KELO_REQUIRE_SSHD(sshd);
    auto sftp = open_sftp(*sshd, 0, {}, 3);
    ASSERT_TRUE(sftp) << sftp.error().message();
    auto starts = kelo_ssh::sftp::detail::parts_of(kSize, 3);
    ASSERT_EQ(starts.size(), 3u);
    ASSERT_TRUE(starts[1] < kRefusedFrom && kRefusedTo < starts[2]);  // the middle part fails

    kelo_test::TempDir local("kelo-sftp-holed");
    auto down = sftp->download("/srv/grande.bin", false, local.path(), nullptr);
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().message(), "error leyendo del servidor: Failure");
    std::string copy = read_file(local.file("grande.bin"));
    EXPECT_LE(copy.size(), kRefusedFrom);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < copy.size(); ++i) wrong += copy[i] != static_cast<char>(1 + i % 251);
    EXPECT_EQ(wrong, 0u) << "of " << copy.size() << " bytes";
}

// A further channel that has ended is not handed to a later transfer; the
// transfer goes over the channels that still live.
TEST(SftpStops, AnEndedChannelIsNotHandedOutAgain) {
    kelo_test::TempDir places("kelo-sftp-places");
    auto sshd = hostile("first-lives " + places.path().string());
    KELO_REQUIRE_SSHD(sshd);
    sshd->hand_over(places.path());
    auto sftp = open_sftp(*sshd, 0, {}, 3);
    ASSERT_TRUE(sftp) << sftp.error().message();
    EXPECT_EQ(sftp->channels(kelo_ssh::sftp::Direction::download), 3u);
    // The two further channels end; the server opens no more.
    auto until = Clock::now() + 10s;
    std::size_t live = 3;
    while ((live = sftp->channels(kelo_ssh::sftp::Direction::download)) > 1 && Clock::now() < until)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(live, 1u);
    kelo_test::TempDir local("kelo-sftp-ended-channel");
    auto down = sftp->download("/srv", true, local.path(), nullptr);
    ASSERT_TRUE(down) << down.error().message();
    EXPECT_EQ(read_file(local.file("srv/ok.txt")), "abc");
}

TEST(SftpBounds, AListingWithoutEndFails) {
    auto sshd = hostile("endless-list");
    KELO_REQUIRE_SSHD(sshd);
    auto sftp = open_sftp(*sshd);
    ASSERT_TRUE(sftp) << sftp.error().message();
    auto before = peak_memory();
    auto list = sftp->list("/srv");
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message(), "no se pudo abrir /srv: la carpeta tiene más de 1000000 entradas");
    EXPECT_LT(peak_memory() - before, 300u * 1024 * 1024);
    // The session goes on.
    EXPECT_TRUE(sftp->home());
}

TEST(SftpBounds, WalksSkipLoopsAndStopAtADepth) {
    kelo_test::TempDir local("kelo-sftp-walk");
    {
        // Every folder holds a link whose real path is the root: the walk
        // never enters it, and that is no failure.
        auto sshd = hostile("link-loop");
        KELO_REQUIRE_SSHD(sshd);
        auto sftp = open_sftp(*sshd);
        ASSERT_TRUE(sftp) << sftp.error().message();
        EXPECT_EQ(sftp->remote_size("/", true), 3u);
        auto down = sftp->download("/", true, local.path(), nullptr);
        ASSERT_TRUE(down) << down.error().message();
        EXPECT_EQ(read_file(local.file("descarga/ok.txt")), "abc");
        EXPECT_FALSE(exists(local.file("descarga/bucle")));
    }
    {
        // Folders inside folders without end.
        auto sshd = hostile("deep");
        KELO_REQUIRE_SSHD(sshd);
        auto sftp = open_sftp(*sshd);
        ASSERT_TRUE(sftp) << sftp.error().message();
        EXPECT_EQ(sftp->remote_size("/a", true), 3u * 256);
        auto down = sftp->download("/a", true, local.path(), nullptr);
        ASSERT_FALSE(down);
        std::string deepest = "/a";
        for (int i = 0; i < 256; ++i) deepest += "/sub";
        EXPECT_EQ(down.error().message(), "no se pudo abrir " + deepest + ": más de 256 niveles de carpetas");
        // Folders come first in a listing: the levels were made on the way down.
        EXPECT_TRUE(exists(local.file("a/sub/sub")));
        // A removal stops at the same depth, with the folder it would not enter.
        auto removed = sftp->remove("/a", true);
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error().message(), "no se pudo borrar " + deepest + ": más de 256 niveles de carpetas");
    }
}

// Each file on its way holds its writes in flight: the large files of a
// tree go one at a time (each over every channel), not all at once.
TEST(SftpBounds, LargeFilesOfATreeGoOneAtATime) {
    auto sshd = Sshd::start();
    KELO_REQUIRE_SSHD(sshd);
    auto sftp = open_sftp(*sshd, 0, {}, 3);
    ASSERT_TRUE(sftp) << sftp.error().message();
    kelo_test::TempDir local("kelo-sftp-large-tree"), remote("kelo-sftp-large-tree-remote");
    sshd->hand_over(remote.path());
    ASSERT_EQ(::mkdir(local.file("grandes").c_str(), 0755), 0);
    for (int i = 0; i < 6; ++i) write_file(local.file("grandes/g" + std::to_string(i)), std::string(32 << 20, 'a' + i));
    auto before = peak_memory();
    auto up = sftp->upload(local.file("grandes"), remote.path(), nullptr);
    ASSERT_TRUE(up) << up.error().message();
    EXPECT_LT(peak_memory() - before, 160u * 1024 * 1024);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(read_file(remote.file("grandes/g" + std::to_string(i))), std::string(32 << 20, 'a' + i));
}

}  // namespace
