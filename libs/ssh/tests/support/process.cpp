/*
 * Runs a child program to its end with its output captured, reads and writes whole files, picks a
 * loopback port and counts entries under /proc/self. One pipe feeds the child and another collects
 * its output, which is read to the end before the child is reaped.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelo_ssh_test {

RunResult run(const std::vector<std::string>& argv, const std::string& input) {
    int in[2];
    int out[2];
    // Close-on-exec drops the pipes' own descriptors in the child, while the dup2 copies on 0, 1
    // and 2 survive. A write end left open there would keep the child from seeing the end of its
    // input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    RunResult result;
    std::array<char, 4096> buf{};
    ssize_t n;
    while ((n = ::read(out[0], buf.data(), buf.size())) > 0) result.output.append(buf.data(), static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program that cannot be executed shows as 127, from the _exit after execvp; death by a
    // signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text, unsigned mode) {
    {
        // The inner scope closes the stream, and so flushes the text, before the mode changes.
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << text;
    }
    ::chmod(path.c_str(), mode);
}

int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

namespace {
std::size_t entries_of(const char* dir) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}
}  // namespace

// The count includes the descriptor that reads the directory, so compare two counts rather than
// take one as exact.
std::size_t open_fd_count() { return entries_of("/proc/self/fd"); }
std::size_t thread_count() { return entries_of("/proc/self/task"); }

}  // namespace kelo_ssh_test
