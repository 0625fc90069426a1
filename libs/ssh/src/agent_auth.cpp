/*
 * Signs a user in with the keys an SSH agent holds. The agent is first asked over a separate
 * socket how many identities it has, so that an unreachable, refusing or empty agent gets its own
 * error text; only then is libssh given the same socket path and left to sign in. True means
 * signed in, false that the agent's keys did not complete the sign-in, and an error that the
 * attempt itself failed.
 */
#include "kelo/ssh/auth.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kelo/core/unique_fd.hpp"

namespace kelo_ssh {

namespace {

constexpr std::uint8_t kRequestIdentities = 11;  // SSH2_AGENTC_REQUEST_IDENTITIES
constexpr std::uint8_t kIdentitiesAnswer = 12;   // SSH2_AGENT_IDENTITIES_ANSWER

// A stream socket may deliver a reply in pieces, so this loops until all bytes are in. End of
// stream and an expired receive timeout both count as failure.
bool read_exact(int fd, void* buf, std::size_t len) {
    auto* p = static_cast<std::uint8_t*>(buf);
    while (len > 0) {
        ssize_t n = ::read(fd, p, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

// Widening before the shift keeps a high first byte out of signed overflow; bytes 0, 0, 1, 2 give
// 258.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::string system_error() { return std::strerror(errno); }

// How many identities the agent holds, asked over its socket.
std::expected<std::uint32_t, ConnectError> count_identities(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An equal length is refused too, because the copy below includes the terminating zero.
    if (path.size() >= sizeof addr.sun_path) return std::unexpected(ConnectError::agent("ruta de socket demasiado larga"));
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    kelo_core::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return std::unexpected(ConnectError::agent(system_error()));
    // Ten seconds for each single read or send, not for the whole exchange.
    timeval limit{10, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
        return std::unexpected(ConnectError::agent(system_error()));

    // A big-endian length of 1, which counts only the type byte, then that byte.
    const std::array<std::uint8_t, 5> request{0, 0, 0, 1, kRequestIdentities};
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return std::unexpected(ConnectError::agent(system_error()));
    std::array<std::uint8_t, 9> head{};
    if (!read_exact(fd.get(), head.data(), 5)) return std::unexpected(ConnectError::agent("el agente no respondió"));
    // The length must cover the type byte and the four-byte count, hence 5; the key list behind
    // them stays unread.
    if (head[4] != kIdentitiesAnswer || be32(head.data()) < 5)
        return std::unexpected(ConnectError::agent("el agente rechazó la petición"));
    if (!read_exact(fd.get(), head.data() + 5, 4)) return std::unexpected(ConnectError::agent("el agente no respondió"));
    return be32(head.data() + 5);
}

}  // namespace

AuthResult agent_auth(ssh_session session, const std::string& user) {
    const char* sock = std::getenv("SSH_AUTH_SOCK");
    if (!sock || !*sock) return std::unexpected(ConnectError::agent("SSH_AUTH_SOCK no está definido"));
    auto count = count_identities(sock);
    if (!count) return std::unexpected(count.error());
    if (*count == 0) return std::unexpected(ConnectError::agent("el agente no tiene llaves cargadas"));

    // libssh then offers the agent's identities one by one in the agent's
    // order, choosing the RSA signature per identity, and lets the agent sign.
    if (ssh_options_set(session, SSH_OPTIONS_IDENTITY_AGENT, sock) != SSH_OK)
        return std::unexpected(ConnectError::agent(ssh_get_error(session)));
    int rc = ssh_userauth_agent(session, user.c_str());
    if (rc == SSH_AUTH_SUCCESS) return true;
    if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) return false;
    if (rc == SSH_AUTH_AGAIN) return std::unexpected(ConnectError::network("tiempo de espera agotado"));
    // A dropped connection is reported as such, anything else as the agent's error.
    if (!ssh_is_connected(session)) return std::unexpected(ConnectError::from(session));
    return std::unexpected(ConnectError::agent(ssh_get_error(session)));
}

}  // namespace kelo_ssh
