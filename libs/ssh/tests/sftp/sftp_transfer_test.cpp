// Uploads and downloads against OpenSSH's sshd: the bytes, the target names,
// the progress accounting, what a failure leaves behind, and transfers
// spread over several channels.

#include "sftp/sftp_fixture.hpp"
#include "sftp_channels.hpp"
#include "support/loopback.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

namespace {

using namespace kelo_ssh_test;
using Calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The most bytes one progress call of a single-channel download may add; expect_counted derives
// the number of calls from it.
constexpr std::uint64_t kChunk = 256 * 1024;

// The same seed gives the same bytes on each run, so a failure can be repeated. Random content
// also shows blocks that were swapped or written at the wrong offset, which a repeated character
// would hide.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(gen());
    return out;
}

// Uses lstat, so a link is found by itself, whether or not its target exists.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Everything below a folder, links followed: relative path to content, or
// "/" for a folder.
std::map<std::string, std::string> tree_of(const std::string& root, const std::string& below = "") {
    // Links to folders are entered like folders, so a cycle of links would be walked again and
    // again; callers pass trees that have none.
    std::map<std::string, std::string> out;
    DIR* dir = ::opendir((root + below).c_str());
    // A folder that cannot be opened gives an empty map, which then differs from the tree expected
    // instead of stopping the test.
    if (!dir) return out;
    while (dirent* d = ::readdir(dir)) {
        if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..")) continue;
        // Keys start with a slash and are relative to the first root: with below "/sub", the entry
        // b.bin becomes "/sub/b.bin".
        std::string rel = below + "/" + d->d_name;
        // Zeroed so that a failed stat, as on a broken link, does not look like a folder; the
        // entry is then read as a file.
        struct stat st {};
        ::stat((root + rel).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            out[rel] = "/";
            // The inner call already returns keys relative to the top root, so they go in
            // unchanged and cannot clash with those of a sibling.
            out.merge(tree_of(root, rel));
        } else {
            out[rel] = read_file(root + rel);
        }
    }
    ::closedir(dir);
    return out;
}

// What the engine reported, call by call.
class ProgressLog {
public:
    // The function keeps a pointer to this log, so the log must outlive the transfer. The lock
    // keeps the list whole if calls come from more than one thread.
    kelo_ssh::sftp::ProgressFn fn() {
        return [this](std::uint64_t done, std::uint64_t total) {
            std::lock_guard lock(mu_);
            calls_.emplace_back(done, total);
        };
    }
    // Empties the log as it hands it over. Without that, the next transfer's counts would follow
    // the last one's and no longer start from zero.
    Calls take() {
        std::lock_guard lock(mu_);
        return std::exchange(calls_, {});
    }

private:
    std::mutex mu_;
    Calls calls_;
};

// Every call adds bytes, the total never changes and the last call reaches
// it. A download tells each chunk it wrote to disk; an upload tells what the
// server confirmed, which may span several chunks.
void expect_counted(const Calls& calls, std::uint64_t size, bool per_chunk) {
    // An empty file has no bytes to add, so a single call would already break the rule.
    if (size == 0) {
        EXPECT_TRUE(calls.empty());
        return;
    }
    ASSERT_FALSE(calls.empty());
    if (per_chunk) {
        // Rounds up: 261121 bytes give one call, kChunk + 1 bytes give (262145 + 262143) / 262144
        // = 2.
        EXPECT_EQ(calls.size(), (size + kChunk - 1) / kChunk);
    }
    std::uint64_t before = 0;
    for (const auto& [done, total] : calls) {
        // Strictly more each time, so a report that is repeated or logged out of order fails as
        // well.
        EXPECT_GT(done, before);
        if (per_chunk) {
            EXPECT_LE(done - before, kChunk);
        }
        EXPECT_EQ(total, size);
        before = done;
    }
    EXPECT_EQ(calls.back().first, size);
}

class SftpTransfer : public SftpFixture {
protected:
    // gtest builds a new fixture object for each test, so each one starts with an empty log.
    ProgressLog log_;
};

TEST_F(SftpTransfer, FilesGoBothWaysByteExact) {
    make_dir(local("vuelta"));
    // Around the request sizes (32 KiB, and the server's 261,120 bytes), the
    // chunk, and many requests in flight.
    const std::size_t sizes[] = {0,          1,          32 * 1024 - 1, 32 * 1024 + 1, 261120,
                                 261121,     kChunk,     kChunk + 1,    3 * 1024 * 1024 + 7,
                                 40 * 1024 * 1024 + 3};
    // The size serves as name and as seed, so no round overwrites another's file or passes on
    // content left from an earlier one.
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string name = "f" + std::to_string(size);
        std::string content = random_bytes(size, static_cast<unsigned>(size));
        write_file(local(name), content);

        auto up = sftp().upload(local(name), remote(), log_.fn());
        ASSERT_TRUE(up) << up.error().message();
        EXPECT_EQ(*up, remote(name));
        // Reads the server's copy straight from the disk, so an upload error cannot be hidden by a
        // matching error in the download.
        EXPECT_EQ(read_file(remote(name)), content);
        expect_counted(log_.take(), size, false);

        auto down = sftp().download(remote(name), false, local("vuelta"), log_.fn());
        ASSERT_TRUE(down) << down.error().message();
        EXPECT_EQ(*down, local("vuelta/" + name));
        EXPECT_EQ(read_file(local("vuelta/" + name)), content);
        expect_counted(log_.take(), size, true);
    }
}

TEST_F(SftpTransfer, FolderTreesGoBothWaysUnderOneTotal) {
    make_dir(local("arbol"));
    make_dir(local("arbol/vacia"));
    make_dir(local("arbol/sub"));
    make_dir(local("fuera"));
    write_file(local("arbol/a.txt"), random_bytes(100 * 1024, 1));
    write_file(local("arbol/sub/b.bin"), random_bytes(300 * 1024, 2));
    write_file(local("arbol/sub/c"), "");
    write_file(local("fuera/x.txt"), "0123456789");
    make_link("../fuera", local("arbol/enlace"));  // followed: copied as a folder
    // 102,400 + 307,200 + 10 = 409,610 bytes. The last ten are x.txt, reached through the link;
    // the empty file and the empty folder add nothing.
    const std::uint64_t total = 100 * 1024 + 300 * 1024 + 10;
    EXPECT_EQ(kelo_ssh::sftp::local_size(local("arbol")), total);

    auto up = sftp().upload(local("arbol"), remote(), log_.fn());
    ASSERT_TRUE(up) << up.error().message();
    EXPECT_EQ(*up, remote("arbol"));
    auto expected = tree_of(local("arbol"));
    // Makes sure the expected tree itself went through the link, or the comparison after it would
    // prove less than it seems to.
    EXPECT_EQ(expected.at("/enlace"), "/");
    EXPECT_EQ(tree_of(remote("arbol")), expected);
    auto calls = log_.take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_pair(total, total));
    for (const auto& c : calls) EXPECT_EQ(c.second, total);

    // The upload turned the link into a real folder, so the remote tree counts the same total
    // without following anything.
    EXPECT_EQ(sftp().remote_size(remote("arbol"), true), total);
    make_dir(local("vuelta"));
    auto down = sftp().download(remote("arbol"), true, local("vuelta"), log_.fn());
    ASSERT_TRUE(down) << down.error().message();
    EXPECT_EQ(*down, local("vuelta/arbol"));
    EXPECT_EQ(tree_of(local("vuelta/arbol")), expected);
    EXPECT_EQ(log_.take().back(), std::make_pair(total, total));
}

TEST_F(SftpTransfer, RemoteLinkToAFileCountsNothingYetIsCopied) {
    make_dir(remote("r"));
    write_file(remote("r/f"), "12345");
    make_link("f", remote("r/l"));
    // Only f is counted; the link l to it is left out of the prediction even though the download
    // below copies its content.
    EXPECT_EQ(sftp().remote_size(remote("r"), true), 5u);

    auto down = sftp().download(remote("r"), true, local(), log_.fn());
    ASSERT_TRUE(down) << down.error().message();
    EXPECT_EQ(read_file(local("r/l")), "12345");
    struct stat st {};
    // lstat and not stat, which would also report a regular file if the copy were still a link.
    ASSERT_EQ(::lstat(local("r/l").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Past the predicted total, the total reported is what was done.
    EXPECT_EQ(log_.take(), (Calls{{5, 5}, {10, 10}}));
}

TEST_F(SftpTransfer, LinksBackToAFolderBeingCopiedAreSkipped) {
    make_dir(remote("vuelta"));
    make_dir(remote("vuelta/sub"));
    write_file(remote("vuelta/a.txt"), "aa");
    write_file(remote("vuelta/sub/b.txt"), "bbb");
    // From "vuelta" this link leads to the folder itself, and "atras" leads from sub back up to
    // it; following either would never end.
    make_link(".", remote("vuelta/yo"));
    make_link("..", remote("vuelta/sub/atras"));
    make_link("sub", remote("vuelta/otra"));  // no loop: copied a second time
    // 2 bytes of a.txt, 3 of sub/b.txt and 3 more of the same file through "otra". Links to
    // folders count here, unlike links to files.
    EXPECT_EQ(sftp().remote_size(remote("vuelta"), true), 8u);

    auto down = sftp().download(remote("vuelta"), true, local(), log_.fn());
    ASSERT_TRUE(down) << down.error().message();
    // Neither "yo" nor "atras" appears, and "atras" is also absent below "otra", where it leads
    // back to the folder being copied just the same.
    EXPECT_EQ(tree_of(local("vuelta")), (std::map<std::string, std::string>{{"/a.txt", "aa"},
                                                                            {"/otra", "/"},
                                                                            {"/otra/b.txt", "bbb"},
                                                                            {"/sub", "/"},
                                                                            {"/sub/b.txt", "bbb"}}));
    EXPECT_EQ(log_.take().back(), std::make_pair(std::uint64_t{8}, std::uint64_t{8}));
}

// A server whose disk fills up refuses a write among the many in flight;
// the upload fails with the write's text and what reached the disk is the
// start of the file.
TEST_F(SftpTransfer, AFullDiskFailsTheUpload) {
    make_dir(remote("lleno"));
    if (::geteuid() != 0 || run({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", remote("lleno")}).status != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    // Unmounts on any way out of the test, a failed assertion included. As a local it is destroyed
    // before the fixture's folders, which could not be removed while the mount is in place.
    struct Unmount {
        std::string path;
        ~Unmount() { run({"umount", path}); }
    } unmount{remote("lleno")};
    // Has to follow the mount: the new file system brings a root folder of its own, and the owner
    // set on the folder beneath it no longer counts.
    sshd_->hand_over(remote("lleno"));
    // Four times what the disk holds, so the space runs out with much of the file still to be
    // sent.
    std::string content = random_bytes(4 * 1024 * 1024, 9);
    write_file(local("grande.bin"), content);

    auto up = sftp().upload(local("grande.bin"), remote("lleno"), log_.fn());
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().message(), "error escribiendo en el servidor: Failure");
    std::string kept = read_file(remote("lleno/grande.bin"));
    EXPECT_LE(kept.size(), 1024u * 1024);
    // What was kept must match from the first byte, with no gap left by a write that was refused
    // while a later one went through.
    EXPECT_EQ(kept, content.substr(0, kept.size()));
    auto calls = log_.take();
    // Progress counts what the server confirmed, so it may not claim more than the disk really
    // kept, even though more had been sent.
    for (const auto& c : calls) EXPECT_LE(c.first, kept.size());
}

TEST_F(SftpTransfer, TargetNames) {
    make_dir(local("carpeta"));
    make_dir(local("carpeta/sub"));
    write_file(local("carpeta/a"), "a");
    // The same tree exists remotely, so the uploads merge into it and "carpeta/sub/.." can be
    // resolved on the server when it is downloaded.
    make_dir(remote("carpeta"));
    make_dir(remote("carpeta/sub"));
    write_file(remote("carpeta/a"), "a");
    sshd_->hand_over(remote());
    struct Up {
        std::string local;
        std::string target;
    } ups[] = {
        {local("carpeta/"), remote("carpeta")},
        {local("carpeta/."), remote("carpeta")},
        {local("carpeta/sub/.."), remote("subida")},
    };
    // A trailing slash or "/." still leaves "carpeta" as the name. A path that ends in ".." has no
    // name of its own to use, so the copy is called "subida", and "descarga" in the downloads.
    for (const auto& c : ups) {
        SCOPED_TRACE(c.local);
        auto up = sftp().upload(c.local, remote(), nullptr);
        ASSERT_TRUE(up) << up.error().message();
        EXPECT_EQ(*up, c.target);
        EXPECT_EQ(read_file(c.target + "/a"), "a");
    }
    struct Down {
        std::string remote;
        std::string target;
    } downs[] = {
        {remote("carpeta") + "//", local("bajada/carpeta")},
        // ".." would name the parent of the local folder.
        {remote("carpeta/sub/.."), local("bajada/descarga")},
    };
    make_dir(local("bajada"));
    for (const auto& c : downs) {
        SCOPED_TRACE(c.remote);
        auto down = sftp().download(c.remote, true, local("bajada"), nullptr);
        ASSERT_TRUE(down) << down.error().message();
        EXPECT_EQ(*down, c.target);
        EXPECT_EQ(read_file(c.target + "/a"), "a");
    }
    // Where the file would have landed had ".." been joined onto "bajada" as a name.
    EXPECT_FALSE(exists(local("a")));
}

TEST_F(SftpTransfer, CopiesMergeIntoFoldersAndReplaceFiles) {
    make_dir(remote("dest"));
    // Longer than the "new" that replaces it: if the old file were not cut to length, "new old
    // old" would remain.
    write_file(remote("dest/a.txt"), "old old old");
    write_file(remote("dest/keep.txt"), "keep");
    make_dir(local("dest"));
    write_file(local("dest/a.txt"), "new");
    sshd_->hand_over(remote());

    ASSERT_TRUE(sftp().upload(local("dest"), remote(), nullptr));
    EXPECT_EQ(read_file(remote("dest/a.txt")), "new");
    // Not part of the local folder, so it shows that an upload removes nothing it did not bring.
    EXPECT_EQ(read_file(remote("dest/keep.txt")), "keep");

    // The same check the other way round, again with the longer text as the one to be replaced.
    write_file(local("dest/a.txt"), "local and longer");
    ASSERT_TRUE(sftp().download(remote("dest"), true, local(), nullptr));
    EXPECT_EQ(read_file(local("dest/a.txt")), "new");
    EXPECT_EQ(read_file(local("dest/keep.txt")), "keep");
}

TEST_F(SftpTransfer, FailuresNameTheirStep) {
    write_file(remote("es-archivo"), "x");
    make_dir(local("es-archivo"));
    // The child matters: the remote file in the folder's place is not reported by itself, and the
    // error comes from creating this file below it.
    write_file(local("es-archivo/hijo"), "h");
    write_file(local("archivo-local"), "x");
    write_file(remote("r.txt"), "r");
    // The results are filled in as the array is built, so the transfers run in the order written,
    // all of them before the first check. The download that leaves a local folder named r.txt
    // therefore comes last.
    struct Case {
        const char* what;
        std::expected<std::string, kelo_ssh::ConnectError> result;
        std::string message;
    } cases[] = {
        {"a local path that is not there", sftp().upload(local("falta"), remote(), nullptr),
         "no se pudo leer " + local("falta") + ": No such file or directory (os error 2)"},
        {"a folder onto a remote file: the first child fails",
         sftp().upload(local("es-archivo"), remote(), nullptr),
         "no se pudo crear " + remote("es-archivo/hijo") + ": No such file"},
        {"a remote file that is not there", sftp().download(remote("falta"), false, local(), nullptr),
         "no se pudo abrir " + remote("falta") + ": No such file"},
        {"a local folder that is a file", sftp().download(remote("r.txt"), false, local("archivo-local"), nullptr),
         "no se pudo crear " + local("archivo-local/r.txt") + ": Not a directory (os error 20)"},
        {"a file taken for a folder: made, then listed",
         sftp().download(remote("r.txt"), true, local(), nullptr),
         "no se pudo abrir " + remote("r.txt") + ": No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.result);
        EXPECT_EQ(c.result.error().message(), c.message);
        EXPECT_STREQ(c.result.error().code(), "files");
    }
    struct stat st {};
    ASSERT_EQ(::stat(local("r.txt").c_str(), &st), 0);
    // The local folder is made before the remote one is listed, so it stays behind although the
    // listing failed.
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// The files of a tree go several at a time; the first failure stops the
// transfer: files on their way end where they are, later ones never start.
TEST_F(SftpTransfer, AFailureHalfwayKeepsWhatWasCopied) {
    // Names run from f1000 to f1199, all of one length, so order by name is also order by number
    // and f1000 comes first.
    constexpr int kFiles = 200;
    make_dir(remote("dest"));
    for (int i = 0; i < kFiles; ++i)
        write_file(remote("dest/f" + std::to_string(1000 + i)), random_bytes(64 * 1024, static_cast<unsigned>(i)));
    make_dir(local("dest"));
    make_dir(local("dest/f1000"));  // in the way of the first file

    auto down = sftp().download(remote("dest"), true, local(), log_.fn());
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().message(), "no se pudo crear " + local("dest/f1000") + ": Is a directory (os error 21)");
    int started = 0;
    // Starts at 1 because f1000 is the folder put in the way, not a copied file.
    for (int i = 1; i < kFiles; ++i) {
        std::string name = "dest/f" + std::to_string(1000 + i);
        if (!exists(local(name))) continue;
        ++started;
        std::string kept = read_file(local(name)), whole = read_file(remote(name));
        // A file that was cut short may be shorter than its source but must match it up to that
        // point.
        EXPECT_EQ(kept, whole.substr(0, kept.size())) << name;
    }
    // Fewer than 50 of the 199 others. The bound leaves room for files already on their way when
    // f1000 failed, while a transfer that carried on would go far beyond it.
    EXPECT_LT(started, kFiles / 4);
    // The 64 KiB of f1000 never arrive, so a report that reached the total would be false.
    for (const auto& [done, total] : log_.take()) EXPECT_LT(done, total);
}

// Over several channels of one connection: a large file in parts, one for
// each channel, and the files of a tree spread over them.
class SftpChannels : public SftpTransfer {
protected:
    void SetUp() override {
        // Runs first because the server and the account's folder, both needed by the second
        // session, are set up there.
        SftpTransfer::SetUp();
        // Asks for exactly three channels, so the count does not depend on how fast this machine's
        // loopback is. The ordinary session of the base fixture stays open beside it.
        auto opened = open_sftp(*sshd_, 0, {}, 3);
        ASSERT_TRUE(opened) << opened.error().message();
        spread_.emplace(std::move(*opened));
    }
    std::optional<kelo_ssh::sftp::Sftp> spread_;
};

TEST_F(SftpChannels, LargeFilesGoInPartsByteExact) {
    // With fewer channels the rest of the test could pass without a file ever being split in
    // three.
    ASSERT_EQ(spread_->channels(kelo_ssh::sftp::Direction::upload), 3u);
    make_dir(local("vuelta"));
    // One part below 16 MiB, then two, then three with an uneven end.
    const std::size_t sizes[] = {0, 1, 16 * 1024 * 1024 - 1, 16 * 1024 * 1024 + 5, 40 * 1024 * 1024 + 3};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string name = "p" + std::to_string(size);
        std::string content = random_bytes(size, static_cast<unsigned>(size) + 7);
        write_file(local(name), content);

        ASSERT_TRUE(spread_->upload(local(name), remote(), log_.fn()));
        EXPECT_EQ(read_file(remote(name)), content);
        expect_counted(log_.take(), size, false);

        ASSERT_TRUE(spread_->download(remote(name), false, local("vuelta"), log_.fn()));
        EXPECT_EQ(read_file(local("vuelta/" + name)), content);
        // No per-chunk check for this download: the rounded-up count assumes one run of chunks
        // from the start of the file, and here each part has a run of its own.
        expect_counted(log_.take(), size, false);
    }
}

TEST_F(SftpChannels, TreesGoSeveralFilesAtOnce) {
    make_dir(local("arbol"));
    make_dir(local("arbol/sub"));
    std::uint64_t total = 0;
    // Sizes go from 0 to 39,000 bytes in steps of 1000, 780,000 in all, with an empty file among
    // them. Odd numbers go to the top folder and even ones to sub.
    for (int i = 0; i < 40; ++i) {
        std::string content = random_bytes(static_cast<std::size_t>(i) * 1000, static_cast<unsigned>(i));
        write_file(local((i % 2 ? "arbol/f" : "arbol/sub/f") + std::to_string(i)), content);
        total += content.size();
    }
    // Above 16 MiB, so it is large enough to go in parts while the small files are also being
    // copied.
    write_file(local("arbol/sub/grande"), random_bytes(20 * 1024 * 1024, 99));
    total += 20 * 1024 * 1024;

    ASSERT_TRUE(spread_->upload(local("arbol"), remote(), log_.fn()));
    auto expected = tree_of(local("arbol"));
    EXPECT_EQ(tree_of(remote("arbol")), expected);
    // One count covers the whole tree: it must rise with each call, whichever file the bytes
    // belong to, and end at 21,751,520.
    expect_counted(log_.take(), total, false);

    make_dir(local("vuelta"));
    ASSERT_TRUE(spread_->download(remote("arbol"), true, local("vuelta"), log_.fn()));
    EXPECT_EQ(tree_of(local("vuelta/arbol")), expected);
    expect_counted(log_.take(), total, false);
}

// Ending the session or losing the connection halfway ends every part of
// the transfer, which says why.
TEST_F(SftpChannels, ACancelOrALostConnectionEndsTheWholeTransfer) {
    std::string content = random_bytes(48 * 1024 * 1024, 5);
    write_file(local("grande.bin"), content);
    write_file(remote("grande.bin"), content);
    make_dir(local("bajada"));
    make_dir(remote("subida"));
    // The test process made this folder after SetUp's hand-over, so the account could not write
    // into it yet.
    sshd_->hand_over(remote("subida"));
    for (bool cancel : {true, false}) {
        for (bool up : {true, false}) {
            SCOPED_TRACE(std::string(cancel ? "cancel, " : "lost, ") + (up ? "upload" : "download"));
            Relay relay(sshd_->port());
            // Each of the four rounds ruins its session, so each needs a new one, with a relay of
            // its own to cut.
            auto through = open_sftp(*sshd_, relay.port(), {}, 3);
            ASSERT_TRUE(through) << through.error().message();
            std::atomic<bool> stopped{false};
            kelo_ssh::sftp::ProgressFn halfway = [&](std::uint64_t done, std::uint64_t) {
                // Acts once 24 of the 48 MiB are done. The exchange lets one call through and
                // turns away the rest, even if two parts report at the same moment.
                if (done < content.size() / 2 || stopped.exchange(true)) return;
                if (cancel) {
                    through->end();
                } else {
                    relay.cut();
                }
            };
            auto result = up ? through->upload(local("grande.bin"), remote("subida"), halfway)
                             : through->download(remote("grande.bin"), false, local("bajada"), halfway);
            ASSERT_FALSE(result);
            // Shows that the transfer got halfway and was stopped there, and did not fail earlier
            // for some other reason.
            ASSERT_TRUE(stopped);
            std::string why = cancel ? ": la sesión SFTP está cerrada" : ": se perdió la conexión SSH";
            // Only the end of the text is compared, since the step it names depends on where the
            // transfer was when it stopped.
            EXPECT_TRUE(result.error().message().ends_with(why)) << result.error().message();
            EXPECT_STREQ(result.error().code(), "files");
        }
    }
}

// Without a measured rate the count follows round trip and window; with
// one, no more channels than the link keeps busy.
TEST(SftpChannelCount, FollowsTheRoundTripTheWindowAndTheLink) {
    using std::chrono::microseconds;
    struct Case {
        // A 2 MiB window over 50 ms carries about 42 million bytes a second, so five channels
        // reach 210 million; with 3,670,016 bytes three reach 220 million. At 100 ms the first
        // window would need ten for the same, and the count stops at 8. A window of 0 still gives
        // one channel.
        microseconds rtt;
        std::uint64_t window;
        std::optional<double> rate;
        std::size_t channels;
    } cases[] = {
        {microseconds(200), 2 * 1024 * 1024, {}, 1},        // loopback
        {microseconds(50'000), 2 * 1024 * 1024, {}, 5},     // the server's window, far
        {microseconds(50'000), 3670016, {}, 3},             // ours, far
        {microseconds(100'000), 2 * 1024 * 1024, {}, 8},    // farther: the bound
        {microseconds(100'000), 0, {}, 1},
        {microseconds(50'000), 2 * 1024 * 1024, 1e6, 1},   // a home uplink
        {microseconds(200'000), 2 * 1024 * 1024, 1e6, 1},   // a home uplink, far
        {microseconds(50'000), 2 * 1024 * 1024, 40e6, 2},   // one channel's window full
        {microseconds(50'000), 2 * 1024 * 1024, 500e6, 5},  // no more than the thread moves
    };
    for (const auto& c : cases) {
        // The 0 for an unmeasured rate is for the message only; channels_for gets the empty
        // optional itself.
        SCOPED_TRACE(testing::Message() << c.rtt.count() << " us, rate " << c.rate.value_or(0));
        EXPECT_EQ(kelo_ssh::sftp::detail::channels_for(c.rtt, c.window, c.rate), c.channels);
    }
}

// A server that allows one session for each connection gets every transfer
// over the one channel.
TEST(SftpOneSession, TransfersGoOverOneChannel) {
    auto sshd = Sshd::start({.max_sessions = 1});
    KELO_REQUIRE_SSHD(sshd);
    // Asks for four channels where the server grants one; the refused ones must not make the
    // opening fail.
    auto sftp = open_sftp(*sshd, 0, {}, 4);
    ASSERT_TRUE(sftp) << sftp.error().message();
    kelo_test::TempDir local("kelo-sftp-one"), remote("kelo-sftp-one-remote");
    sshd->hand_over(remote.path());
    // Past 16 MiB, a size that is split when more channels are there, so this shows a large file
    // going whole over the single one.
    std::string content = random_bytes(20 * 1024 * 1024 + 1, 3);
    write_file(local.file("f.bin"), content);
    ASSERT_TRUE(sftp->upload(local.file("f.bin"), remote.path(), nullptr));
    EXPECT_EQ(read_file(remote.file("f.bin")), content);
    make_dir(local.file("vuelta"));
    ASSERT_TRUE(sftp->download(remote.file("f.bin"), false, local.file("vuelta"), nullptr));
    EXPECT_EQ(read_file(local.file("vuelta/f.bin")), content);
    // Asked after both transfers: the count is what the server allowed, not the four requested.
    EXPECT_EQ(sftp->channels(kelo_ssh::sftp::Direction::download), 1u);
}

TEST(SftpHostileServer, NamesFromTheServerStayInsideTheTarget) {
    kelo_test::TempDir local("kelo-sftp-hostile");
    // An absolute name that still points into the temporary folder, so a client that obeyed it
    // would leave the file where the check finds it and the cleanup removes it.
    const std::string absolute = local.file("absoluto.txt");
    const std::string names[] = {"../fuera.txt", absolute, "..", "."};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // Single quotes keep the name one argument when the command line is split.
        auto sshd = Sshd::start({.sftp_server = std::string(KELO_FAKE_SFTP_SERVER) + " names '" + name + "'"});
        KELO_REQUIRE_SSHD(sshd);
        auto sftp = open_sftp(*sshd);
        ASSERT_TRUE(sftp) << sftp.error().message();
        auto list = sftp->list("/srv");
        ASSERT_TRUE(list) << list.error().message();
        // The server offers the chosen name next to ok.txt. A listing still shows a name with a
        // slash, giving two entries, while "." and ".." are dropped and leave one.
        ASSERT_EQ(list->size(), name == "." || name == ".." ? 1u : 2u);

        // The copy goes into the local folder "x", so "../fuera.txt" would end up right beside it,
        // where the check below looks.
        auto down = sftp->download("/srv/x", true, local.path(), nullptr);
        if (name == "." || name == "..") {
            // Dropped from every listing, like the server's own "." and "..".
            ASSERT_TRUE(down) << down.error().message();
            EXPECT_EQ(read_file(local.file("x/ok.txt")), "abc");
            continue;
        }
        // One bad name fails the download as a whole; it is not skipped in silence.
        ASSERT_FALSE(down);
        EXPECT_EQ(down.error().message(), "el servidor envió un nombre no válido: " + name);
        EXPECT_FALSE(exists(local.file("fuera.txt")));
        EXPECT_FALSE(exists(absolute));
    }
}

}  // namespace
