#include "child_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "pty_pair.hpp"
#include "unique_fd.hpp"

namespace kelo_pty::detail {
namespace {

// How long a hung-up shell gets to save its history and end its jobs before
// it is killed: bash, zsh and fish need a few milliseconds, a loaded machine
// more. A shell that ignores the hang-up holds up its drop this long.
constexpr auto kHangUpGrace = std::chrono::seconds(2);
constexpr auto kReapPoll = std::chrono::milliseconds(5);

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_on_terminal(int slave, int report, const char* path, char* const argv[], char* const envp[],
                                   const char* directory) {
    // Dispositions the program ignores or blocks would be inherited by the
    // shell (an ignored SIGPIPE breaks pipelines).
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);

    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) < 0) {
        const int error = errno;
        (void)!::write(report, &error, sizeof error);
        _exit(127);
    }
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    // Nothing else this process has open reaches the shell.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (directory[0] != '\0') (void)!chdir(directory);
    execve(path, argv, envp);
    const int error = errno;
    (void)!::write(report, &error, sizeof error);
    _exit(127);
}

// The session id from /proc/<pid>/stat: "pid (comm) state ppid pgrp session ...",
// where comm may hold any character; -1 when the process is gone.
pid_t session_of(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return -1;
    char buf[1024];
    const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
    if (n <= 0) return -1;
    buf[n] = '\0';
    const char* after_comm = std::strrchr(buf, ')');
    char state;
    int ppid, pgrp, session;
    if (after_comm == nullptr || std::sscanf(after_comm + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) != 4)
        return -1;
    return session;
}

// The other processes of the shell's session. The shell leads its session,
// and until it is reaped its id names no other session.
std::vector<pid_t> session_members(pid_t shell) {
    std::vector<pid_t> members;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return members;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == shell) continue;
        if (session_of(static_cast<pid_t>(pid)) == shell) members.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return members;
}

enum class OnHangUp { ends, ignores, catches };

// What a process does on SIGHUP, from the signal masks in /proc/<pid>/status;
// nothing once it is gone.
std::optional<OnHangUp> on_hang_up(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    char buf[4096];
    const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    buf[n] = '\0';
    auto mask = [&](const char* name) -> std::optional<unsigned long long> {
        const char* at = std::strstr(buf, name);
        if (at == nullptr) return std::nullopt;
        return std::strtoull(at + std::strlen(name), nullptr, 16);
    };
    const auto ignored = mask("\nSigIgn:");
    const auto caught = mask("\nSigCgt:");
    if (!ignored || !caught) return std::nullopt;
    const unsigned long long hup = 1ULL << (SIGHUP - 1);
    if ((*ignored & hup) != 0) return OnHangUp::ignores;
    if ((*caught & hup) != 0) return OnHangUp::catches;
    return OnHangUp::ends;
}

// Once the shell has ended: a job it forked just before the hang-up may have
// taken the signal in the shell's own handler, before its program started,
// and then run that program as if nothing happened. Until `deadline`, members
// that catch the signal are watched, and each is hung up again once SIGHUP
// would end it. A program that catches the signal and goes on holds the drop
// up until the deadline; one that ignores it (nohup) is left alone.
void hang_up_late_starters(pid_t shell, std::chrono::steady_clock::time_point deadline) {
    std::set<pid_t> told;
    while (true) {
        bool catching = false;
        for (const pid_t pid : session_members(shell)) {
            const auto how = on_hang_up(pid);
            if (how == OnHangUp::catches) catching = true;
            if (how == OnHangUp::ends && told.insert(pid).second) kill(pid, SIGHUP);
        }
        if (!catching || std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(kReapPoll);
    }
}

}  // namespace

kelo_core::Result<pid_t> start_on_terminal(int slave, const ShellCommand& command) {
    // Everything the child needs is prepared before the fork.
    std::vector<char*> argv{const_cast<char*>(command.argv0.c_str()), nullptr};
    std::vector<char*> envp;
    envp.reserve(command.env.size() + 1);
    for (const auto& entry : command.env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    int report_fds[2];
    if (pipe2(report_fds, O_CLOEXEC) != 0) return kelo_core::fail(os_text(errno));
    UniqueFd report_read(report_fds[0]), report_write(report_fds[1]);

    const pid_t pid = fork();
    if (pid < 0) return kelo_core::fail(os_text(errno));
    if (pid == 0)
        exec_on_terminal(slave, report_write.get(), command.path.c_str(), argv.data(), envp.data(),
                         command.directory.c_str());

    // The pipe closes on a successful exec; otherwise it carries the errno.
    report_write.reset();
    int error = 0;
    ssize_t n;
    while ((n = ::read(report_read.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (n == sizeof error) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return kelo_core::fail(command.path + ": " + os_text(error));
    }
    return pid;
}

void hang_up(pid_t shell) {
    kill(shell, SIGHUP);
    for (const pid_t pid : session_members(shell)) kill(pid, SIGHUP);
}

void reap(pid_t shell) {
    const auto deadline = std::chrono::steady_clock::now() + kHangUpGrace;
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        // Looked at without reaping: the zombie keeps the session's id taken.
        const int rc = waitid(P_PID, static_cast<id_t>(shell), &info, WEXITED | WNOHANG | WNOWAIT);
        if (rc < 0 && errno != EINTR) return;  // already reaped
        if (rc == 0 && info.si_pid == shell) {
            hang_up_late_starters(shell, deadline);
            while (waitpid(shell, nullptr, 0) < 0 && errno == EINTR) {
            }
            return;
        }
        std::this_thread::sleep_for(kReapPoll);
    }
    kill(-shell, SIGKILL);
    kill(shell, SIGKILL);
    while (waitpid(shell, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace kelo_pty::detail
