// Side by side against OpenSSH's own `sftp` client in batch mode with its
// defaults, same cipher, same sshd, on loopback or far away (see
// far_path.hpp): one large file up and down, and a tree of many small files
// up and down, interleaved round by round. Our session is open before the
// clock starts; for `sftp` the time of a run with an empty batch (start,
// connect, sign in) is taken off each of its runs. Files live in memory
// (/dev/shm) so that the disk does not decide the figures.
//
//   sftp_bench [--relay PATH --rtt MS] [--rounds N] [--tree-folders N] [--parts large|tree]
//
// --parts runs only the large file or only the tree (both unless given).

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
#include <random>
#include <string>
#include <vector>

using namespace kelo_ssh_test;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kLargeBytes = 200ull * 1000 * 1000;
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

    // Seconds for the commands, without the cost of starting and signing in.
    double run(const std::string& commands) {
        if (overhead_ < 0) {
            std::vector<double> empty;
            for (int i = 0; i < rounds_; ++i) empty.push_back(time_batch(""));
            overhead_ = kelo_bench::spread(empty).median;
        }
        return std::max(1e-6, time_batch(commands) - overhead_);
    }

private:
    double time_batch(const std::string& commands) {
        write_file(batch_, commands);
        auto start = Clock::now();
        auto result = kelo_ssh_test::run({"sftp", "-q", "-b", batch_, "-F", "/dev/null", "-o", "BatchMode=yes", "-o",
                                          "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                                          "LogLevel=ERROR", "-c", kCipher, "-i", key_, "-P",
                                          std::to_string(port_), sshd_.user().name + "@127.0.0.1"});
        double s = seconds_since(start);
        if (result.status != 0) std::fprintf(stderr, "sftp failed: %s\n", result.output.c_str());
        return s;
    }

    const Sshd& sshd_;
    int port_;
    int rounds_;
    std::string key_;
    std::string batch_;
    double overhead_ = -1;
};

// Seconds of each round, ours and the peer's.
struct Figures {
    std::vector<double> ours, peer;
};

void print(const char* what, std::uint64_t bytes, const Figures& f) {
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
    std::string parts = "all";
    for (std::size_t i = 0; i + 1 < options.rest.size(); ++i) {
        if (options.rest[i] == "--tree-folders") tree_folders = std::max(1, std::atoi(options.rest[i + 1].c_str()));
        if (options.rest[i] == "--parts") parts = options.rest[i + 1];
    }
    const bool large = parts != "tree", tree = parts != "large";
    auto sshd = Sshd::start({.password = false});
    if (!sshd) {
        std::fprintf(stderr, "sftp_bench needs root and OpenSSH's sshd\n");
        return 1;
    }
    auto key = sshd->make_key("ed25519");
    sshd->authorize(key);
    Scratch scratch(*sshd);

    std::mt19937_64 gen(42);
    write_file(scratch.file("grande.bin"), random_bytes(kLargeBytes, gen));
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
    auto ours = [&](auto&& transfer) {
        auto start = Clock::now();
        auto done = transfer();
        if (!done) std::fprintf(stderr, "kelo failed: %s\n", done.error().message().c_str());
        return seconds_since(start);
    };

    // Each of our copies is compared with its source, byte for byte.
    bool exact = true;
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
            // Large file, up: into a folder of its own.
            fs::create_directories(fresh("subida"));
            sshd->hand_over(scratch.file("subida"));
            up.ours.push_back(
                ours([&] { return sftp->upload(scratch.file("grande.bin"), scratch.file("subida"), nullptr); }));
            up.peer.push_back(peer.run("put " + scratch.file("grande.bin") + " " + fresh("subida_sftp.bin") + "\n"));

            fs::create_directories(fresh("bajada"));
            down.ours.push_back(ours(
                [&] { return sftp->download(scratch.file("grande.bin"), false, scratch.file("bajada"), nullptr); }));
            down.peer.push_back(peer.run("get " + scratch.file("grande.bin") + " " + fresh("bajada_sftp.bin") + "\n"));
            const auto source = read_file(scratch.file("grande.bin"));
            exact = exact && read_file(scratch.file("subida/grande.bin")) == source &&
                    read_file(scratch.file("bajada/grande.bin")) == source;
        }
        if (!tree) continue;

        fs::create_directories(fresh("arbol_subida"));
        sshd->hand_over(scratch.file("arbol_subida"));
        tree_up.ours.push_back(
            ours([&] { return sftp->upload(scratch.file("arbol"), scratch.file("arbol_subida"), nullptr); }));
        tree_up.peer.push_back(peer.run("put -r " + scratch.file("arbol") + " " + fresh("arbol_subida_sftp") + "\n"));

        fs::create_directories(fresh("arbol_bajada"));
        tree_down.ours.push_back(
            ours([&] { return sftp->download(scratch.file("arbol"), true, scratch.file("arbol_bajada"), nullptr); }));
        tree_down.peer.push_back(peer.run("get -r " + scratch.file("arbol") + " " + fresh("arbol_bajada_sftp") + "\n"));
        exact = exact && same_tree(scratch.file("arbol_subida/arbol")) && same_tree(scratch.file("arbol_bajada/arbol"));
    }
    if (!exact) std::fprintf(stderr, "kelo's copies differ from the source\n");

    std::printf("SFTP on %s (%s), median (min-max) of %d:\n", options.where().c_str(), kCipher, options.rounds);
    if (large) {
        print("200 MB file, upload", kLargeBytes, up);
        print("200 MB file, download", kLargeBytes, down);
    }
    if (tree) {
        std::printf("  tree: %d folders x %d files of %zu bytes\n", tree_folders, kTreeFilesPerFolder, kTreeFileBytes);
        print("tree, upload", tree_bytes, tree_up);
        print("tree, download", tree_bytes, tree_down);
    }
    std::printf("  copies byte-exact: %s; kelo's channels: %zu up, %zu down\n", exact ? "yes" : "NO",
                sftp->channels(kelo_ssh::sftp::Direction::upload), sftp->channels(kelo_ssh::sftp::Direction::download));
    std::printf("  (sftp: a run with an empty batch, %s, is taken off each run)\n", "start and sign-in");
    std::move(*sftp).close();
    return 0;
}
