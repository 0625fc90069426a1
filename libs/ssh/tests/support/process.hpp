#pragma once
// Small helpers to run the OpenSSH tools the fixtures drive.

#include <cstddef>
#include <string>
#include <vector>

namespace kelo_ssh_test {

struct RunResult {
    int status = -1;     // exit status, -1 when it could not run or was killed
    std::string output;  // standard output and standard error together
};

// Runs a program without a shell; `input` goes to its standard input.
RunResult run(const std::vector<std::string>& argv, const std::string& input = {});

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text, unsigned mode = 0644);

// A loopback TCP port that was free a moment ago.
int free_port();

// This process's open file descriptors and threads.
std::size_t open_fd_count();
std::size_t thread_count();

}  // namespace kelo_ssh_test
