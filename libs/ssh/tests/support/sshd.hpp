#pragma once
// OpenSSH's sshd on 127.0.0.1 with a private configuration, host key,
// authorized_keys and log, for one test program. Nothing of the system's own
// sshd is touched.

#include "kelo/test/temp_dir.hpp"
#include "support/process.hpp"
#include "support/test_user.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelo_ssh_test {

struct SshdConfig {
    bool password = true;
    bool keyboard_interactive = false;
    bool pubkey = true;
    // PubkeyAcceptedAlgorithms; empty keeps sshd's default.
    std::string pubkey_algorithms{};
    // Also accept the keys in the account's own ~/.ssh/authorized_keys.
    bool home_authorized_keys = false;
    // The program (and its arguments) behind the "sftp" subsystem; empty:
    // the server offers no SFTP.
    std::string sftp_server = "/usr/lib/openssh/sftp-server";
    // MaxSessions (channels of one connection); 0 keeps sshd's default.
    int max_sessions = 0;
};

// A client key made by ssh-keygen in the fixture's folder.
struct ClientKey {
    std::string private_path;
    std::string public_line;  // "<type> <base64> <comment>"
    std::string private_text() const { return read_file(private_path); }
};

class Sshd {
public:
    // None (the test should skip) when not root or sshd is missing.
    static std::unique_ptr<Sshd> start(const SshdConfig& config = {});
    ~Sshd();
    Sshd(const Sshd&) = delete;
    Sshd& operator=(const Sshd&) = delete;

    int port() const { return port_; }
    int pid() const { return pid_; }
    const TestUser& user() const { return user_; }
    // The host key as `ssh-keygen -lf` prints its fingerprint, and its public line without comment.
    std::string host_fingerprint() const;
    std::string host_public_key() const;
    // Everything sshd has logged so far (LogLevel VERBOSE).
    std::string log() const { return read_file(dir_.file("sshd.log")); }

    // A new key pair; `type` as ssh-keygen's -t, `format` "" (OpenSSH) or "PEM".
    ClientKey make_key(const std::string& type, const std::string& passphrase = {}, const std::string& format = {});
    void authorize(const ClientKey& key);

    // Hands a path, and everything below it, to the account, so that the
    // remote side (file transfer) may change it.
    void hand_over(const std::string& path) const;

    // Stops sshd, gives it a new host key and starts it again on the same port.
    void restart_with_new_host_key();

    // The processes sshd has started for connections (its children and
    // theirs), and a signal sent to each of them.
    std::vector<int> session_pids() const;
    void signal_sessions(int signal) const;

private:
    Sshd(SshdConfig config, TestUser user);
    bool launch();
    void stop();

    SshdConfig config_;
    TestUser user_;
    kelo_test::TempDir dir_{"kelo-sshd"};
    int port_ = 0;
    int pid_ = -1;
    int keys_made_ = 0;
    std::string authorized_;
};

}  // namespace kelo_ssh_test
