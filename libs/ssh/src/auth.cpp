#include "kelo/ssh/auth.hpp"

#include "kelo/ssh/keys.hpp"

namespace kelo_ssh {

namespace {

constexpr int kMaxPromptRounds = 5;

AuthResult outcome(ssh_session session, int rc) {
    switch (rc) {
        case SSH_AUTH_SUCCESS: return true;
        case SSH_AUTH_DENIED:
        case SSH_AUTH_PARTIAL: return false;
        // In blocking mode libssh answers "again" when its wait for the server ran out.
        case SSH_AUTH_AGAIN: return std::unexpected(ConnectError::network("tiempo de espera agotado"));
        default: return std::unexpected(ConnectError::from(session));
    }
}

AuthResult password_auth(ssh_session session, const std::string& user, const std::string& password) {
    auto first = outcome(session, ssh_userauth_password(session, user.c_str(), password.c_str()));
    if (!first || *first) return first;
    return keyboard_interactive(session, user, password);
}

// libssh picks the RSA signature from the server's "server-sig-algs"
// (rsa-sha2-512, then rsa-sha2-256, else ssh-rsa); that list arrives before
// the server accepts the sign-in service, which libssh waits for before it
// signs, so nothing needs waiting for here.
AuthResult key_auth(ssh_session session, const std::string& user, const Auth::Key& key) {
    std::optional<std::string_view> passphrase;
    if (key.passphrase) passphrase = *key.passphrase;
    auto decoded = keys::decode_private(key.pem, passphrase);
    if (!decoded) return std::unexpected(decoded.error());
    return outcome(session, ssh_userauth_publickey(session, user.c_str(), decoded->get()));
}

}  // namespace

AuthResult keyboard_interactive(ssh_session session, const std::string& user, const std::string& password) {
    int rc = ssh_userauth_kbdint(session, user.c_str(), nullptr);
    for (int round = 1;; ++round) {
        if (rc != SSH_AUTH_INFO) return outcome(session, rc);
        // PAM may send rounds without prompts; they get an empty answer list.
        int prompts = ssh_userauth_kbdint_getnprompts(session);
        for (int i = 0; i < prompts; ++i) {
            if (ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(i), password.c_str()) < 0)
                return std::unexpected(ConnectError::from(session));
        }
        rc = ssh_userauth_kbdint(session, user.c_str(), nullptr);
        // The answers of the last round are sent and the reply awaited, but
        // not looked at: the method is refused whatever the server says.
        if (round == kMaxPromptRounds) {
            if (rc == SSH_AUTH_ERROR) return std::unexpected(ConnectError::from(session));
            return false;
        }
    }
}

AuthResult try_auth(ssh_session session, const std::string& user, const Auth& auth) {
    return std::visit(
        [&](const auto& method) -> AuthResult {
            using M = std::decay_t<decltype(method)>;
            if constexpr (std::is_same_v<M, Auth::Password>) return password_auth(session, user, method.password);
            if constexpr (std::is_same_v<M, Auth::Key>) return key_auth(session, user, method);
            if constexpr (std::is_same_v<M, Auth::Agent>) return agent_auth(session, user);
        },
        auth.method);
}

}  // namespace kelo_ssh
