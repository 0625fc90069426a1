#pragma once
// An SSH server of our own on libssh's server API, for what OpenSSH will not
// do on demand: endless keyboard-interactive rounds, a server-sig-algs list
// without the SHA-2 RSA names, a server that stops answering, one that
// drops the connection or one that sends an overlong packet. It serves
// connections one after another on a thread of its own until destroyed.

#include "kelo/test/temp_dir.hpp"
#include "support/process.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelo_ssh_test {

struct Script {
    std::string password{};            // accepted by the password method; empty: refuse every password
    bool endless_prompts = false;      // keyboard-interactive keeps asking, never decides
    std::size_t accept_after_rounds = 0;  // with endless_prompts: accepts once this many rounds were answered
    std::string accepted_pubkey_file{};  // a public key accepted for public-key sign-in
    std::string pubkey_algorithms{};   // the server's accepted signature names (its server-sig-algs)
    // After the shell request: go on serving, stop answering, drop the
    // connection, or send one packet longer than a client accepts and then
    // stop answering.
    enum class AfterShell { Serve, Freeze, Drop, Oversized } after_shell = AfterShell::Serve;
};

class ScriptedServer {
public:
    explicit ScriptedServer(Script script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return port_; }
    // The answers received in each keyboard-interactive round, in order.
    std::vector<std::vector<std::string>> prompt_answers() const;
    bool pubkey_accepted() const { return pubkey_accepted_; }

private:
    void serve();
    void serve_one(void* session);

    Script script_;
    kelo_test::TempDir dir_{"kelo-scripted"};
    void* bind_ = nullptr;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> pubkey_accepted_{false};
    mutable std::mutex mu_;
    std::vector<std::vector<std::string>> answers_;
    std::thread thread_;
};

// Accepts TCP connections and never says a word.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
};

}  // namespace kelo_ssh_test
