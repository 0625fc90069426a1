#pragma once
// A private ssh-agent for one test, with SSH_AUTH_SOCK pointed at it while it lives.

#include "kelo/test/temp_dir.hpp"
#include "support/process.hpp"
#include "support/sshd.hpp"

#include <optional>
#include <string>

namespace kelo_ssh_test {

class Agent {
public:
    Agent();
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& socket() const { return socket_; }
    // Loads a key; identities are listed in the order they were added.
    bool add(const ClientKey& key);

private:
    kelo_test::TempDir dir_{"kelo-agent"};
    std::string socket_;
    int pid_ = -1;
    std::optional<std::string> previous_;
};

}  // namespace kelo_ssh_test
