// The import of a large ~/.ssh/config into a fresh store, beside OpenSSH's
// client reading the same file to resolve its last host (`ssh -G`, which
// parses the whole file and connects nowhere). Interleaved, five rounds each;
// median with min and max.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "commands/hosts/cmd_hosts.hpp"
#include "kelo/store/store.hpp"
#include "state/state.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// An odd count gives a true middle value: with five sorted times, Figures::print takes index 2 as
// the median.
constexpr int kRounds = 5;

struct Figures {
    std::vector<double> ms;
    void print(const char* what) const {
        // Sorts a copy, so ms keeps the order of the rounds. At least one time must be present,
        // because the median, front and back are read without a check for empty.
        auto v = ms;
        std::sort(v.begin(), v.end());
        std::printf("  %-34s median %8.1f ms   min %8.1f   max %8.1f\n", what, v[v.size() / 2], v.front(), v.back());
    }
};

// The clock covers the whole callback, including its own success check. A failed run ends the
// process, so no figure is printed for it.
double time_ms(const std::function<bool()>& run) {
    auto start = Clock::now();
    if (!run()) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Our import into a store that starts empty each round.
bool kelo_import(const fs::path& work, int round, std::uint64_t want) {
    // The round number gives each run its own folder and so an empty store. Opening that store is
    // part of the measured time.
    auto store = kelo_store::Store::open(work / ("data" + std::to_string(round)) / "kelo.db");
    if (!store) return false;
    auto state = kelo_desktop_lib::state::AppState::create(*store);
    auto summary = kelo_desktop_lib::cmd_hosts::hosts_import_ssh_config(*state);
    // The count must match exactly, so an import that skipped hosts fails instead of passing as a
    // fast one.
    return summary && summary->imported == want;
}

// OpenSSH's client resolving the file's last host, output thrown away.
bool ssh_reads(const fs::path& config, const std::string& alias) {
    // The child inherits a copy of any unflushed stdout text, and its freopen would write that
    // out. Without this flush the title could appear twice when stdout is a pipe or a file.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(127);
        execlp("ssh", "ssh", "-F", config.c_str(), "-G", alias.c_str(), static_cast<char*>(nullptr));
        // Reached only if execlp fails. _exit skips the exit handlers and stream buffers inherited
        // from the parent, and the nonzero status makes ssh_reads return false.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void compare(const char* title, const fs::path& home, const std::string& text, const std::string& last_alias,
             std::uint64_t hosts) {
    const fs::path config = home / ".ssh" / "config";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before either reader opens it.
    std::ofstream(config, std::ios::binary) << text;
    std::printf("%s (%zu kB)\n", title, text.size() / 1024);
    Figures ours, peer;
    for (int round = 0; round < kRounds; ++round) {
        ours.ms.push_back(time_ms([&] { return kelo_import(home, round, hosts); }));
        peer.ms.push_back(time_ms([&] { return ssh_reads(config, last_alias); }));
    }
    ours.print("kelo hosts_import_ssh_config");
    peer.print("ssh -G (reads the file only)");
    // The next call to compare uses the same folder names, so stores left here would no longer
    // start empty.
    for (int round = 0; round < kRounds; ++round) fs::remove_all(home / ("data" + std::to_string(round)));
}

}  // namespace

int main() {
    const fs::path home = fs::temp_directory_path() / ("kelo-import-bench." + std::to_string(getpid()));
    fs::create_directories(home / ".ssh");
    // Must come before compare: the import is given no path, while ssh gets the file through -F.
    setenv("HOME", home.c_str(), 1);

    std::string many;
    for (int i = 0; i < 20000; ++i) {
        many += "Host host" + std::to_string(i) + "\n  HostName 10." + std::to_string(i / 250) + "." +
                std::to_string(i % 250) + ".1\n  User u" + std::to_string(i % 7) + "\n  Port " +
                std::to_string(2000 + i % 1000) + "\n  IdentityFile ~/.ssh/id_" + std::to_string(i % 3) + "\n\n";
    }
    compare("20,000 Host blocks", home, many, "host19999", 20000);

    // The opposite shape: one block whose 200,000 names must each count as an imported host,
    // followed by 2,000 repeated User lines. ssh keeps the first value it obtains for an option,
    // here u0, but still parses the rest.
    std::string wide = "Host";
    for (int i = 0; i < 200000; ++i) wide += " n" + std::to_string(i);
    wide += "\n";
    for (int i = 0; i < 2000; ++i) wide += "  User u" + std::to_string(i) + "\n";
    compare("one Host line of 200,000 names, 2,000 options", home, wide, "n199999", 200000);

    fs::remove_all(home);
    return 0;
}
