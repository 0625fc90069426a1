/*
 * Runs a real sshd for one test out of a temporary directory that holds its keys, configuration
 * and log. start() makes the host key and tries ports; launch() writes the configuration, forks
 * the daemon and waits until it accepts connections. pid_ ties the rest together: it is positive
 * while a daemon is held, stop() clears it, and the session methods walk /proc from it to find the
 * processes that serve clients.
 */
#include "support/sshd.hpp"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace kelo_ssh_test {

namespace {

const char* const kSshd = "/usr/sbin/sshd";

bool port_open(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string first_two_fields(const std::string& line) {
    auto first = line.find(' ');
    auto second = line.find_first_of(" \n", first + 1);
    // Cuts the trailing comment: "ssh-ed25519 KEY note" gives "ssh-ed25519 KEY". Stopping at a
    // newline too covers a line without a comment.
    return line.substr(0, second);
}

struct ProcState {
    char state = 0;
    int parent = 0;
};

// A process's state letter and parent, from "pid (comm) state ppid ..." in
// /proc; nothing once it is gone.
std::optional<ProcState> proc_state(const std::filesystem::path& dir) {
    std::ifstream stat(dir / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name may itself hold spaces and parentheses, so parsing starts after the last
    // one: "42 (a) b) S 7" gives state S and parent 7.
    auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    ProcState out;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &out.state, &out.parent) != 2) return std::nullopt;
    return out;
}

// The children of each process.
std::multimap<int, int> children_by_parent() {
    std::multimap<int, int> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto proc = proc_state(entry.path());
        // Zombies are left out, as they only wait to be reaped; a process that ended since the
        // listing has no state and is skipped too.
        if (proc && proc->state != 'Z') children.emplace(proc->parent, std::stoi(name));
    }
    return children;
}

// Waits (up to 5 s) until a process has stopped or is gone.
void wait_stopped(int pid) {
    for (int i = 0; i < 500; ++i) {
        auto proc = proc_state("/proc/" + std::to_string(pid));
        if (!proc || proc->state == 'T' || proc->state == 't' || proc->state == 'Z' || proc->state == 'X') return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::unique_ptr<Sshd> Sshd::start(const SshdConfig& config) {
    auto user = test_user();
    if (!user || ::access(kSshd, X_OK) != 0) return nullptr;
    std::unique_ptr<Sshd> sshd(new Sshd(config, *user));
    run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", sshd->dir_.file("host_ed25519")});
    // free_port() has let go of the port before sshd binds it, so another process may take it in
    // between; a failed launch tries a new one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        sshd->port_ = free_port();
        if (sshd->launch()) return sshd;
    }
    return nullptr;
}

Sshd::Sshd(SshdConfig config, TestUser user) : config_(std::move(config)), user_(std::move(user)) {
    write_file(dir_.file("authorized_keys"), "");
}

Sshd::~Sshd() { stop(); }

bool Sshd::launch() {
    auto yes_no = [](bool b) { return b ? "yes" : "no"; };
    std::string text = "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\n";
    text += "HostKey " + dir_.file("host_ed25519") + "\n";
    text += "PidFile " + dir_.file("sshd.pid") + "\n";
    text += "AuthorizedKeysFile " + dir_.file("authorized_keys") +
            (config_.home_authorized_keys ? " .ssh/authorized_keys" : "") + "\n";
    // StrictModes would check the owner and mode of the key file and its directories, which a
    // temporary directory need not satisfy.
    text += "StrictModes no\nAllowUsers " + user_.name + "\nUsePAM yes\nPrintMotd no\nUseDNS no\n";
    text += "LogLevel VERBOSE\nMaxStartups 100\nMaxAuthTries 20\n";
    text += std::string("PasswordAuthentication ") + yes_no(config_.password) + "\n";
    text += std::string("KbdInteractiveAuthentication ") + yes_no(config_.keyboard_interactive) + "\n";
    text += std::string("PubkeyAuthentication ") + yes_no(config_.pubkey) + "\n";
    if (!config_.pubkey_algorithms.empty()) text += "PubkeyAcceptedAlgorithms " + config_.pubkey_algorithms + "\n";
    if (!config_.sftp_server.empty()) text += "Subsystem sftp " + config_.sftp_server + "\n";
    if (config_.max_sessions > 0) text += "MaxSessions " + std::to_string(config_.max_sessions) + "\n";
    write_file(dir_.file("sshd_config"), text);
    ::mkdir("/run/sshd", 0755);

    pid_t pid = ::fork();
    if (pid == 0) {
        std::string config = dir_.file("sshd_config");
        std::string log = dir_.file("sshd.log");
        ::execl(kSshd, kSshd, "-D", "-f", config.c_str(), "-E", log.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // -D keeps sshd in the foreground, so this pid is the daemon itself and stop() can signal and
    // reap it.
    pid_ = pid;
    for (int i = 0; i < 100; ++i) {
        if (port_open(port_)) return true;
        int status = 0;
        // An early exit, such as for a port in use, is reaped here. pid_ is then reset so that
        // stop() does not signal a number the system may have given to another process.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return false;
}

void Sshd::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string Sshd::host_fingerprint() const {
    auto out = run({"ssh-keygen", "-E", "sha256", "-lf", dir_.file("host_ed25519.pub")}).output;
    auto first = out.find(' ');
    // The tool prints "256 SHA256:abc note (ED25519)", and the text between the first two spaces
    // is "SHA256:abc".
    return out.substr(first + 1, out.find(' ', first + 1) - first - 1);
}

std::string Sshd::host_public_key() const { return first_two_fields(read_file(dir_.file("host_ed25519.pub"))); }

ClientKey Sshd::make_key(const std::string& type, const std::string& passphrase, const std::string& format) {
    std::string path = dir_.file("client_" + std::to_string(++keys_made_));
    std::vector<std::string> argv{"ssh-keygen", "-q", "-t", type, "-N", passphrase, "-C", "kelo-test", "-f", path};
    if (type == "rsa") argv.insert(argv.end(), {"-b", "2048"});
    if (!format.empty()) argv.insert(argv.end(), {"-m", format});
    run(argv);
    return {path, read_file(path + ".pub")};
}

void Sshd::authorize(const ClientKey& key) {
    // public_line ends with the newline ssh-keygen wrote, so keys can be joined as they are. sshd
    // reads the file at each sign-in and needs no restart.
    authorized_ += key.public_line;
    write_file(dir_.file("authorized_keys"), authorized_);
}

void Sshd::hand_over(const std::string& path) const {
    run({"chown", "-R", "-h", user_.name + ":" + user_.name, path});
}

void Sshd::restart_with_new_host_key() {
    // The old files go before the new key is made, since ssh-keygen would ask before replacing
    // them. port_ and the authorized keys stay, so clients meet a different host key at the same
    // address.
    stop();
    ::unlink(dir_.file("host_ed25519").c_str());
    ::unlink(dir_.file("host_ed25519.pub").c_str());
    run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_.file("host_ed25519")});
    launch();
}

std::vector<int> Sshd::session_pids() const {
    std::vector<int> found;
    if (pid_ <= 0) return found;
    auto children = children_by_parent();
    std::vector<int> parents{pid_};
    // Walks one snapshot of the process table: for daemon 10 with child 20 and grandchild 30 it
    // returns 20 and 30, without 10.
    while (!parents.empty()) {
        int parent = parents.back();
        parents.pop_back();
        auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
            parents.push_back(it->second);
        }
    }
    return found;
}

void Sshd::signal_sessions(int signal) const {
    // A session process may fork while the tree is read, and a child forked
    // after its parent was seen would escape (orphaned, it holds the
    // connection on). So each process found is stopped first, and the tree is
    // read again once all of them have stopped, until no new one appears.
    std::set<int> frozen;
    for (int round = 0; round < 100; ++round) {
        std::vector<int> fresh;
        for (int pid : session_pids())
            if (frozen.insert(pid).second) fresh.push_back(pid);
        if (fresh.empty()) break;
        for (int pid : fresh) ::kill(pid, SIGSTOP);
        for (int pid : fresh) wait_stopped(pid);
    }
    for (int pid : frozen) {
        ::kill(pid, signal);
        // A stopped process does not act on a signal such as SIGTERM until it is continued. When
        // SIGSTOP itself was asked for, the processes are left stopped.
        if (signal != SIGSTOP) ::kill(pid, SIGCONT);
    }
}

}  // namespace kelo_ssh_test
