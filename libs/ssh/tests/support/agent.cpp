/*
 * Runs a separate ssh-agent for as long as an Agent lives and points this process's SSH_AUTH_SOCK
 * at it. The constructor starts the child and waits for its socket, add loads keys through
 * ssh-add, and the destructor stops the child and restores the variable.
 */
#include "support/agent.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace kelo_ssh_test {

Agent::Agent() : socket_(dir_.file("agent.sock")) {
    if (const char* old = std::getenv("SSH_AUTH_SOCK")) previous_ = old;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("ssh-agent", "ssh-agent", "-D", "-a", socket_.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_ = pid;
    struct stat st{};
    // Waits at most 100 × 20 ms, about two seconds.
    for (int i = 0; i < 100 && ::stat(socket_.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::setenv("SSH_AUTH_SOCK", socket_.c_str(), 1);
}

Agent::~Agent() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (previous_) ::setenv("SSH_AUTH_SOCK", previous_->c_str(), 1);
    else ::unsetenv("SSH_AUTH_SOCK");
}

bool Agent::add(const ClientKey& key) {
    return run({"env", "SSH_AUTH_SOCK=" + socket_, "ssh-add", key.private_path}).status == 0;
}

}  // namespace kelo_ssh_test
