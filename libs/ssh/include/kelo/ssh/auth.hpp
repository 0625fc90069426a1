#pragma once
// Sign-in methods and the attempt of one method on a session that has
// finished its handshake.

#include "kelo/ssh/connect_error.hpp"

#include <libssh/libssh.h>

#include <expected>
#include <optional>
#include <string>
#include <variant>

namespace kelo_ssh {

struct Auth {
    struct Password {
        std::string password;
    };
    struct Key {
        std::string pem;  // private key text in any form the key codec reads
        std::optional<std::string> passphrase;
    };
    struct Agent {};

    std::variant<Password, Key, Agent> method;

    static Auth password(std::string text) { return {Password{std::move(text)}}; }
    static Auth key(std::string pem, std::optional<std::string> passphrase = std::nullopt) {
        return {Key{std::move(pem), std::move(passphrase)}};
    }
    static Auth agent() { return {Agent{}}; }
};

// true = the server signed the user in, false = it answered but refused.
using AuthResult = std::expected<bool, ConnectError>;

// Tries one method. The session must be connected, its host key trusted, and
// in blocking mode.
AuthResult try_auth(ssh_session session, const std::string& user, const Auth& auth);

// Keyboard-interactive with every prompt answered by the password; at most
// five rounds of prompts are answered.
AuthResult keyboard_interactive(ssh_session session, const std::string& user, const std::string& password);

// Each identity of the agent named by SSH_AUTH_SOCK, in the agent's order.
AuthResult agent_auth(ssh_session session, const std::string& user);

}  // namespace kelo_ssh
