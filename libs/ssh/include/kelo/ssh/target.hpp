#pragma once
// Where to connect, the server's host key as the user sees it, and who
// decides whether to trust it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

namespace kelo_ssh {

struct Target {
    std::string host;  // a name or an address, handed to the resolver unchanged
    std::uint16_t port = 22;
    std::string user;
};

struct ServerKey {
    std::string key_type;     // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
    std::string fingerprint;  // "SHA256:" + unpadded base64 of the digest
    std::string public_key;   // "<type> <base64>", no comment; empty when it cannot be encoded
};

// Decides whether the server's key is trusted. Called once per connection
// before anything is sent that depends on the server's identity; it may
// block (for as long as the user takes to answer) and is called from the
// connecting thread. Copies share whatever state the callable captures, so
// it must be safe to call from several threads.
using HostKeyVerifier = std::function<bool(ServerKey)>;

// Time limits of a connection and its end. The defaults are the product's;
// tests shorten them.
struct ConnectOptions {
    // Resolving plus TCP connect, and separately the SSH handshake up to the host key.
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(20)};
    // How long each later step that waits for the server (a sign-in attempt,
    // opening a channel) waits for its answer.
    std::chrono::milliseconds reply_timeout{std::chrono::seconds(60)};
    // A keepalive probe each interval; the connection ends after `keepalive_max_missed`
    // probes in a row that saw no packet at all from the server.
    std::chrono::milliseconds keepalive_interval{std::chrono::seconds(30)};
    int keepalive_max_missed = 3;
    // Once stop is requested (the application ends), a connect under way fails
    // at once with the closed connection's error, whatever step it waits in,
    // and a live connection disconnects.
    std::stop_token cancel;
};

}  // namespace kelo_ssh
