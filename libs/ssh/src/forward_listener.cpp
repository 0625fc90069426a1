// The listening socket of a local forward.

#include "forward_tasks.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace kelo_ssh::detail {

namespace {

constexpr int kBacklog = 128;

struct AddrInfoFree {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

// A listening socket on one address, or the system's text of the failure.
std::expected<UniqueFd, std::string> bind_one(const addrinfo& ai) {
    // Non-blocking because accepting shares the I/O thread with the whole connection;
    // close-on-exec keeps child programs from inheriting the port.
    UniqueFd fd(::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
    if (!fd) return std::unexpected(std::strerror(errno));
    // Lets the port be bound again while old connections on it are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The error text is made before `fd` is destroyed, so closing the socket cannot change errno
    // first.
    if (::bind(fd.get(), ai.ai_addr, ai.ai_addrlen) != 0 || ::listen(fd.get(), kBacklog) != 0)
        return std::unexpected(std::strerror(errno));
    return fd;
}

}  // namespace

forward::SocketAddress address_of(const sockaddr_storage& addr) {
    // Large enough for both families; zeroed, so a failed conversion gives an empty ip.
    char text[INET6_ADDRSTRLEN] = {};
    forward::SocketAddress out;
    if (addr.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        out.port = ntohs(in6.sin6_port);
    } else {
        const auto& in4 = reinterpret_cast<const sockaddr_in&>(addr);
        ::inet_ntop(AF_INET, &in4.sin_addr, text, sizeof text);
        out.port = ntohs(in4.sin_port);
    }
    out.ip = text;
    return out;
}

// Tries the addresses in the resolver's order and stops at the first that works, so a name with an
// IPv6 and an IPv4 address is listened on at one of them only.
std::expected<Listener, ConnectError> listen_on(const std::string& host, std::uint16_t port) {
    auto failed = [&](const std::string& cause) {
        return std::unexpected(
            ConnectError::network("no se pudo escuchar en " + host + ":" + std::to_string(port) + ": " + cause));
    };
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    // EAI_SYSTEM means that the real cause is in errno; other codes have their own text.
    if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        return failed(rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc));
    std::unique_ptr<addrinfo, AddrInfoFree> list(found);

    std::string cause = "la dirección no dio ningún resultado";
    for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        auto fd = bind_one(*ai);
        if (!fd) {
            // If every address fails, the cause of the last one is reported.
            cause = fd.error();
            continue;
        }
        // Read back from the socket because port 0 lets the system choose: a request for 0 may
        // come back as 40123, which the caller needs to know.
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        if (::getsockname(fd->get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0)
            return std::unexpected(ConnectError::network(std::strerror(errno)));
        return Listener{std::move(*fd), address_of(bound)};
    }
    return failed(cause);
}

}  // namespace kelo_ssh::detail
