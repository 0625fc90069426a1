// Side by side against OpenSSH's own `sftp` client in batch mode with its
// defaults, same cipher, same sshd, on loopback or far away (see
// far_path.hpp): one large file up and down, and a tree of many small files
// up and down, interleaved round by round. Our session is open before the
// clock starts; for `sftp` the time of a run with an empty batch (start,
// connect, sign in) is taken off each of its runs. Files live in memory
// (/dev/shm) so that the disk does not decide the figures.
//
//   sftp_bench [--relay PATH --rtt MS [--rate BYTES_PER_S]] [--rounds N] [--large-mb N]
//              [--tree-folders N] [--parts large|tree]
//
// --parts runs only the large file or only the tree (both unless given);
// --large-mb sets the large file's size (200 MB unless given). A run that
// fails, or a copy of ours that differs from its source, is a failure, never
// a figure: its row says so and the benchmark exits with status 1.

#include "kelo/ssh/connection.hpp"
#include "kelo/ssh/sftp.hpp"
#include "support/far_path.hpp"
#include "support/process.hpp"
#include "support/sshd.hpp"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace kelo_ssh_test;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kLargeMegabytes = 200;
constexpr int kTreeFilesPerFolder = 100;
constexpr std::size_t kTreeFileBytes = 10 * 1000;
constexpr const char* kCipher = "aes128-gcm@openssh.com";

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }


std::string random_bytes(std::size_t n, std::mt19937_64& gen) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; i += 8) {
        auto v = gen();
        std::memcpy(out.data() + i, &v, std::min<std::size_t>(8, n - i));
    }
    return out;
}

// A scratch folder in memory that the test account owns.
struct Scratch {
    std::string path;
    explicit Scratch(const Sshd& sshd) {
        path = "/dev/shm/kelo-sftp-bench." + std::to_string(::getpid());
        fs::create_directories(path);
        sshd.hand_over(path);
        ::chmod(path.c_str(), 0777);
    }
    ~Scratch() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

class Peer {
public:
    Peer(const Sshd& sshd, int port, int rounds, std::string key, std::string batch_file)
        : sshd_(sshd), port_(port), rounds_(rounds), key_(std::move(key)), batch_(std::move(batch_file)) {}

    // Seconds for the commands, without the cost of starting and signing in;
    // none when `sftp` failed.
    std::optional<double> run(const std::string& commands) {
        if (overhead_ < 0) {
            std::vector<double> empty;
            for (int i = 0; i < rounds_; ++i) empty.push_back(time_batch("").value_or(0));
            overhead_ = kelo_bench::spread(empty).median;
        }
        auto s = time_batch(commands);
        if (!s) return std::nullopt;
        return std::max(1e-6, *s - overhead_);
    }

private:
    std::optional<double> time_batch(const std::string& commands) {
        write_file(batch_, commands);
        auto start = Clock::now();
        auto result = kelo_ssh_test::run({"sftp", "-q", "-b", batch_, "-F", "/dev/null", "-o", "BatchMode=yes", "-o",
                                          "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                                          "LogLevel=ERROR", "-c", kCipher, "-i", key_, "-P",
                                          std::to_string(port_), sshd_.user().name + "@127.0.0.1"});
        double s = seconds_since(start);
        if (result.status == 0) return s;
        std::fprintf(stderr, "sftp failed: %s\n", result.output.c_str());
        return std::nullopt;
    }

    const Sshd& sshd_;
    int port_;
    int rounds_;
    std::string key_;
    std::string batch_;
    double overhead_ = -1;
};

// Seconds of each round that succeeded, ours and the peer's, and the runs
// that failed.
struct Figures {
    std::vector<double> ours, peer;
    int ours_failed = 0, peer_failed = 0;

    void add_ours(std::optional<double> s) { s ? ours.push_back(*s) : void(++ours_failed); }
    void add_peer(std::optional<double> s) { s ? peer.push_back(*s) : void(++peer_failed); }
    bool failed() const { return ours_failed > 0 || peer_failed > 0; }
};

// One row: the figures, or the failures and no figure at all.
void print(const char* what, std::uint64_t bytes, const Figures& f) {
    if (f.failed()) {
        std::printf("  %-24s FAILED: kelo %d, sftp %d of %zu runs each\n", what, f.ours_failed, f.peer_failed,
                    f.ours.size() + static_cast<std::size_t>(f.ours_failed));
        return;
    }
    auto rates = [&](const std::vector<double>& seconds) {
        std::vector<double> out;
        for (double s : seconds) out.push_back(static_cast<double>(bytes) / s / 1e6);
        return out;
    };
    kelo_bench::print_rates(what, "sftp", rates(f.ours), rates(f.peer));
}

}  // namespace

int main(int argc, char** argv) {
    auto options = kelo_bench::FarOptions::parse(argc, argv);
    int tree_folders = 10;
    std::uint64_t large_mb = kLargeMegabytes;
    std::string parts = "all";
    for (std::size_t i = 0; i + 1 < options.rest.size(); ++i) {
        if (options.rest[i] == "--tree-folders") tree_folders = std::max(1, std::atoi(options.rest[i + 1].c_str()));
        if (options.rest[i] == "--large-mb") large_mb = std::max(1, std::atoi(options.rest[i + 1].c_str()));
        if (options.rest[i] == "--parts") parts = options.rest[i + 1];
    }
    const bool large = parts != "tree", tree = parts != "large";
    const std::uint64_t large_bytes = large_mb * 1000 * 1000;
    auto sshd = Sshd::start({.password = false});
    if (!sshd) {
        std::fprintf(stderr, "sftp_bench needs root and OpenSSH's sshd\n");
        return 1;
    }
    auto key = sshd->make_key("ed25519");
    sshd->authorize(key);
    Scratch scratch(*sshd);

    std::mt19937_64 gen(42);
    write_file(scratch.file("grande.bin"), random_bytes(large_bytes, gen));
    fs::create_directories(scratch.file("arbol"));
    for (int d = 0; d < tree_folders; ++d) {
        std::string dir = scratch.file("arbol/d" + std::to_string(d));
        fs::create_directories(dir);
        for (int f = 0; f < kTreeFilesPerFolder; ++f)
            write_file(dir + "/f" + std::to_string(f), random_bytes(kTreeFileBytes, gen));
    }
    const std::uint64_t tree_bytes = static_cast<std::uint64_t>(tree_folders) * kTreeFilesPerFolder * kTreeFileBytes;
    sshd->hand_over(scratch.path);

    kelo_bench::FarPath path(options, sshd->port());
    auto conn = kelo_ssh::connect({"127.0.0.1", static_cast<std::uint16_t>(path.port()), sshd->user().name},
                                  {kelo_ssh::Auth::key(key.private_text())}, [](kelo_ssh::ServerKey) { return true; });
    if (!conn) {
        std::fprintf(stderr, "connect: %s\n", conn.error().message().c_str());
        return 1;
    }
    auto sftp = kelo_ssh::sftp::Sftp::open(std::move(*conn));
    if (!sftp) {
        std::fprintf(stderr, "sftp: %s\n", sftp.error().message().c_str());
        return 1;
    }
    Peer peer(*sshd, path.port(), options.rounds, key.private_path, scratch.file("batch"));

    auto fresh = [&](const std::string& name) {
        fs::remove_all(scratch.file(name));
        return scratch.file(name);
    };
    // Each of our copies is compared with its source, byte for byte (`same`):
    // one that differs is a failed run.
    auto ours = [&](auto&& transfer, auto&& same) -> std::optional<double> {
        auto start = Clock::now();
        auto done = transfer();
        double s = seconds_since(start);
        if (!done) {
            std::fprintf(stderr, "kelo failed: %s\n", done.error().message().c_str());
            return std::nullopt;
        }
        if (!same()) {
            std::fprintf(stderr, "kelo's copy differs from its source\n");
            return std::nullopt;
        }
        return s;
    };
    auto same_tree = [&](const std::string& copy) {
        for (const auto& e : fs::recursive_directory_iterator(scratch.file("arbol"))) {
            if (!e.is_regular_file()) continue;
            auto rel = fs::relative(e.path(), scratch.file("arbol")).string();
            if (read_file(copy + "/" + rel) != read_file(e.path().string())) return false;
        }
        return true;
    };

    Figures up, down, tree_up, tree_down;
    for (int round = 0; round < options.rounds; ++round) {
        if (large) {
            const auto source = read_file(scratch.file("grande.bin"));
            // Large file, up: into a folder of its own.
            fs::create_directories(fresh("subida"));
            sshd->hand_over(scratch.file("subida"));
            up.add_ours(ours([&] { return sftp->upload(scratch.file("grande.bin"), scratch.file("subida"), nullptr); },
                             [&] { return read_file(scratch.file("subida/grande.bin")) == source; }));
            up.add_peer(peer.run("put " + scratch.file("grande.bin") + " " + fresh("subida_sftp.bin") + "\n"));

            fs::create_directories(fresh("bajada"));
            down.add_ours(
                ours([&] { return sftp->download(scratch.file("grande.bin"), false, scratch.file("bajada"), nullptr); },
                     [&] { return read_file(scratch.file("bajada/grande.bin")) == source; }));
            down.add_peer(peer.run("get " + scratch.file("grande.bin") + " " + fresh("bajada_sftp.bin") + "\n"));
        }
        if (!tree) continue;

        fs::create_directories(fresh("arbol_subida"));
        sshd->hand_over(scratch.file("arbol_subida"));
        tree_up.add_ours(
            ours([&] { return sftp->upload(scratch.file("arbol"), scratch.file("arbol_subida"), nullptr); },
                 [&] { return same_tree(scratch.file("arbol_subida/arbol")); }));
        tree_up.add_peer(peer.run("put -r " + scratch.file("arbol") + " " + fresh("arbol_subida_sftp") + "\n"));

        fs::create_directories(fresh("arbol_bajada"));
        tree_down.add_ours(
            ours([&] { return sftp->download(scratch.file("arbol"), true, scratch.file("arbol_bajada"), nullptr); },
                 [&] { return same_tree(scratch.file("arbol_bajada/arbol")); }));
        tree_down.add_peer(peer.run("get -r " + scratch.file("arbol") + " " + fresh("arbol_bajada_sftp") + "\n"));
    }

    std::printf("SFTP on %s (%s), median (min-max) of %d:\n", options.where().c_str(), kCipher, options.rounds);
    if (large) {
        std::string name = std::to_string(large_mb) + " MB file, ";
        print((name + "upload").c_str(), large_bytes, up);
        print((name + "download").c_str(), large_bytes, down);
    }
    if (tree) {
        std::printf("  tree: %d folders x %d files of %zu bytes\n", tree_folders, kTreeFilesPerFolder, kTreeFileBytes);
        print("tree, upload", tree_bytes, tree_up);
        print("tree, download", tree_bytes, tree_down);
    }
    bool failed = up.failed() || down.failed() || tree_up.failed() || tree_down.failed();
    std::printf("  every copy complete and byte-exact: %s; kelo's channels: %zu up, %zu down\n", failed ? "NO" : "yes",
                sftp->channels(kelo_ssh::sftp::Direction::upload), sftp->channels(kelo_ssh::sftp::Direction::download));
    std::printf("  (sftp: a run with an empty batch, %s, is taken off each run)\n", "start and sign-in");
    std::move(*sftp).close();
    return failed ? 1 : 0;
}
