/*
 * Runs a Python HTTPS server as a child process and writes the files it serves. The constructor
 * makes a key and certificate with openssl, starts the script on the www folder and reads the port
 * from its output, so a constructed object already has a port for url(). Files added later through
 * serve() go into that same folder. The destructor stops the child and waits for it.
 */
#include "support/https_test_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <kelo/core/unique_fd.hpp>

extern char** environ;

namespace kelo_shell_test {
namespace {

// Limits each single wait for output, not the start as a whole.
constexpr int kStartWaitMs = 15000;

// Starts `argv` with its standard output on `stdout_fd`; with -1, its
// standard output and error are dropped.
pid_t spawn(const std::vector<std::string>& argv, int stdout_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_fd >= 0) {
        // The duplicate does not inherit close-on-exec, so the child keeps its output although the
        // pipe itself was opened with O_CLOEXEC.
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // The pointers refer to the strings in `argv`, which must stay alive until the spawn returns;
    // the list has to end with a null.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // Searches PATH, and returns the error number instead of setting errno.
    const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1, so a crash is not taken for exit code 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string read_file(const std::filesystem::path& path) {
    std::ostringstream s;
    // A missing file and an empty one both give an empty text.
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
}

HttpsTestServer::HttpsTestServer() : root_(dir_.path() / "www"), ca_file_(dir_.path() / "cert.pem") {
    std::filesystem::create_directory(root_);
    const auto key = (dir_.path() / "key.pem").string();
    const pid_t openssl = spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                 "-nodes", "-days", "2", "-subj", "/CN=kelo updater test", "-addext",
                                 "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", ca_file_.string()},
                                -1);
    if (wait_status(openssl) != 0) throw std::runtime_error("openssl could not make the test certificate");

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    kelo_core::UniqueFd read_end(out[0]);
    {
        // Closed at the end of this block, leaving the child with the only write end. If the child
        // exits early, the read below then sees the end of the output instead of waiting for the
        // timeout.
        kelo_core::UniqueFd write_end(out[1]);
        pid_ = spawn({"python3", KELO_HTTPS_SERVER_SCRIPT, root_.string(), ca_file_.string(), key}, write_end.get());
    }
    // The first line of its output is the port it listens on.
    std::string line;
    pollfd p{read_end.get(), POLLIN, 0};
    // The line may come in pieces, such as "54" and then "321\n" for port 54321, so it is
    // collected up to the line break.
    while (line.find('\n') == std::string::npos && poll(&p, 1, kStartWaitMs) == 1) {
        char buf[64];
        const ssize_t n = read(read_end.get(), buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    // Gives 0 for an empty or non-numeric line, so one check covers a timeout, an early exit and
    // other output.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
        // The destructor does not run when a constructor throws, so the child is stopped here.
        kill(pid_, SIGTERM);
        wait_status(pid_);
        throw std::runtime_error("the test HTTPS server did not start");
    }
}

HttpsTestServer::~HttpsTestServer() {
    // The guard matters because kill() with -1 would signal every process the user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Waiting also ensures the child is gone before dir_, destroyed after this body, goes
        // away.
        wait_status(pid_);
    }
}

std::string HttpsTestServer::url(std::string_view path) const {
    // `path` must begin with "/", as nothing is put between it and the port.
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpsTestServer::serve(const std::string& name, std::string_view content) const {
    // `name` must be relative: joining an absolute path would replace root_.
    const auto path = root_ / name;
    std::filesystem::create_directories(path.parent_path());
    write_file(path, content);
}

}  // namespace kelo_shell_test
