#pragma once
// The one error of the SSH engine: connecting, signing in, key decoding,
// remote commands, file transfer and forwarding.

#include <libssh/libssh.h>

#include <string>
#include <string_view>

namespace kelo_ssh {

struct ConnectError {
    enum class Kind { Network, HostKeyRejected, AuthRejected, NeedsPassphrase, InvalidKey, Agent, Protocol, Files };

    Kind kind;
    std::string detail;  // the carried text; empty for the variants that carry none

    static ConnectError network(std::string text) { return {Kind::Network, std::move(text)}; }
    // The connection ended (closed by us or lost) before the call could run.
    static ConnectError closed() { return network("la conexión está cerrada"); }
    static ConnectError host_key_rejected() { return {Kind::HostKeyRejected, {}}; }
    static ConnectError auth_rejected() { return {Kind::AuthRejected, {}}; }
    static ConnectError needs_passphrase() { return {Kind::NeedsPassphrase, {}}; }
    static ConnectError invalid_key(std::string text) { return {Kind::InvalidKey, std::move(text)}; }
    static ConnectError agent(std::string text) { return {Kind::Agent, std::move(text)}; }
    static ConnectError protocol(std::string text) { return {Kind::Protocol, std::move(text)}; }
    static ConnectError files(std::string text) { return {Kind::Files, std::move(text)}; }

    // The last error of a libssh session: an input/output failure of the
    // socket becomes Network with the system's text, anything else Protocol
    // with libssh's own text.
    static ConnectError from(ssh_session session);
    // The same for a call that answered `rc`: libssh's "again" from a
    // blocking call means its wait for the server ran out.
    static ConnectError from(ssh_session session, int rc);
    static ConnectError from_library_text(std::string_view text);

    // The user-facing text, e.g. "no se pudo conectar: tiempo de espera agotado".
    std::string message() const;
    // The code the page sees ("network", "auth_failed", ...).
    const char* code() const;

    bool operator==(const ConnectError&) const = default;
};

}  // namespace kelo_ssh
