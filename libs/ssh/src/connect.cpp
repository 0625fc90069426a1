#include "kelo/ssh/connection.hpp"

#include "io_loop.hpp"
#include "server_key.hpp"
#include "session_socket.hpp"
#include "shutdown_on_stop.hpp"
#include "tcp_connect.hpp"

#include <future>

namespace kelo_ssh {

namespace {

using Clock = std::chrono::steady_clock;

// How long libssh's blocking calls wait for the server.
bool set_reply_limit(ssh_session s, std::chrono::milliseconds limit) {
    long seconds = static_cast<long>(limit.count() / 1000);
    long micros = static_cast<long>(limit.count() % 1000) * 1000;
    return ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &seconds) == SSH_OK &&
           ssh_options_set(s, SSH_OPTIONS_TIMEOUT_USEC, &micros) == SSH_OK;
}

// AEAD ciphers first: with HMAC ciphers libssh is markedly slower.
constexpr const char* kCiphers =
    "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
    "aes128-ctr,aes192-ctr,aes256-ctr";

// libssh's default list without "ssh-rsa": an RSA key then cannot sign at all
// for a server that announces no SHA-2 RSA signature. SHA-1 stays the last resort.
constexpr const char* kPublicKeyAlgorithms =
    "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,"
    "sk-ssh-ed25519@openssh.com,sk-ecdsa-sha2-nistp256@openssh.com,rsa-sha2-512,rsa-sha2-256,ssh-rsa";

std::expected<detail::SessionSocket, ConnectError> new_session(const Target& target, detail::UniqueFd fd,
                                                      std::chrono::milliseconds limit) {
    SessionPtr session(ssh_new());
    if (!session) return std::unexpected(ConnectError::protocol("no se pudo crear la sesión SSH"));
    ssh_session s = session.get();
    int raw = fd.get();
    int off = 0;
    int on = 1;
    bool ok = ssh_options_set(s, SSH_OPTIONS_FD, &raw) == SSH_OK &&
              ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &off) == SSH_OK &&
              ssh_options_set(s, SSH_OPTIONS_HOST, target.host.c_str()) == SSH_OK &&
              ssh_options_set(s, SSH_OPTIONS_USER, target.user.c_str()) == SSH_OK &&
              set_reply_limit(s, limit) &&
              ssh_options_set(s, SSH_OPTIONS_NODELAY, &on) == SSH_OK &&
              ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, kCiphers) == SSH_OK &&
              ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, kCiphers) == SSH_OK &&
              ssh_options_set(s, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, kPublicKeyAlgorithms) == SSH_OK &&
              // Known hosts are the application's own; libssh reads no OpenSSH file.
              ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") == SSH_OK &&
              ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") == SSH_OK;
    if (!ok) return std::unexpected(ConnectError::from(s));
    return detail::SessionSocket(std::move(session), std::move(fd));
}

bool skippable(const ConnectError& e) {
    using K = ConnectError::Kind;
    return e.kind == K::NeedsPassphrase || e.kind == K::InvalidKey || e.kind == K::Agent;
}

// Runs on the connection's thread, with the session still in blocking mode.
std::expected<void, ConnectError> sign_in(detail::IoLoop& loop, const std::string& user, const std::vector<Auth>& auths) {
    const bool single = auths.size() == 1;
    for (const auto& auth : auths) {
        auto result = try_auth(loop.session(), user, auth);
        if (result && *result) return {};
        if (result) continue;
        if (!single && skippable(result.error())) continue;
        loop.disconnect();
        return std::unexpected(result.error());
    }
    loop.disconnect();
    return std::unexpected(ConnectError::auth_rejected());
}

// Everything after the TCP connect: handshake, host-key check, sign-in.
std::expected<Connection, ConnectError> open_connection(const Target& target, detail::UniqueFd fd, std::vector<Auth> auths,
                                                        const HostKeyVerifier& verifier, const ConnectOptions& options) {
    auto session = new_session(target, std::move(fd), options.connect_timeout);
    if (!session) return std::unexpected(session.error());

    // The handshake is bounded by the connect limit too, so a server that
    // accepts the connection and then stays silent ends like an unanswered
    // TCP connect.
    auto started = Clock::now();
    if (session->handshake() != SSH_OK) {
        if (Clock::now() - started >= options.connect_timeout)
            return std::unexpected(ConnectError::network("tiempo de espera agotado"));
        return std::unexpected(ConnectError::from(session->get()));
    }

    // libssh has no callback during the key exchange: the key is checked now,
    // before any sign-in request has been sent.
    auto key = detail::server_key_of(session->get());
    if (!key) return std::unexpected(key.error());
    if (!verifier || !verifier(*key)) return std::unexpected(ConnectError::host_key_rejected());
    // The connect limit ends here: the sign-in and later steps wait longer.
    if (!set_reply_limit(session->get(), options.reply_timeout))
        return std::unexpected(ConnectError::from(session->get()));

    auto mailbox = std::make_shared<detail::Mailbox>();
    auto link = std::make_shared<detail::ConnectionLink>(mailbox);
    detail::IoLoop::start(std::move(*session), options, mailbox);

    std::promise<std::expected<void, ConnectError>> signed_in;
    auto result = signed_in.get_future();
    mailbox->post([&signed_in, &auths, user = target.user](detail::IoLoop& loop) {
        if (!loop.alive()) {
            signed_in.set_value(std::unexpected(ConnectError::closed()));
            return;
        }
        auto outcome = sign_in(loop, user, auths);
        if (outcome) loop.go_live();
        signed_in.set_value(std::move(outcome));
    });
    auto outcome = result.get();
    if (!outcome) return std::unexpected(outcome.error());
    return Connection(std::move(link));
}

}  // namespace

std::expected<Connection, ConnectError> connect(const Target& target, std::vector<Auth> auths, HostKeyVerifier verifier,
                                                const ConnectOptions& options) {
    if (auths.empty()) return std::unexpected(ConnectError::auth_rejected());

    auto fd = detail::tcp_connect(target.host, target.port, options.connect_timeout, options.cancel);
    if (!fd) return std::unexpected(fd.error());
    // Until the sign-in has ended, a cancel cuts the socket short: the
    // handshake, the verifier's question and the sign-in then fail at once.
    detail::ShutdownOnStop cut(fd->get(), options.cancel);
    auto outcome = open_connection(target, std::move(*fd), std::move(auths), verifier, options);
    if (!outcome && options.cancel.stop_requested()) return std::unexpected(ConnectError::closed());
    return outcome;
}

}  // namespace kelo_ssh
