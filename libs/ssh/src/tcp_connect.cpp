#include "tcp_connect.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace kelo_ssh::detail {

namespace {

using Clock = std::chrono::steady_clock;
const char* const kTimedOut = "tiempo de espera agotado";

// The socket reports room for writing only while it holds less than this
// unsent, so a large send buffer hides no queue from the loop's drained
// check (io_loop.hpp): on a slow link whatever is written next goes out
// behind this much at most, plus one bulk piece.
constexpr int kUnsentLow = 8 * 1024;

struct AddrInfoFree {
    void operator()(addrinfo* a) const { freeaddrinfo(a); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoFree>;

// getaddrinfo has no time limit of its own: it runs on a thread of its own
// that is left behind when the limit passes.
struct Lookup {
    std::mutex mu;
    std::condition_variable done_cv;
    bool done = false;
    int rc = 0;
    AddrInfoPtr result;
};

std::expected<AddrInfoPtr, ConnectError> resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, service = std::to_string(port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* out = nullptr;
        int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &out);
        std::lock_guard lock(lookup->mu);
        lookup->rc = rc;
        lookup->result.reset(out);
        lookup->done = true;
        lookup->done_cv.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mu);
    if (!lookup->done_cv.wait_until(lock, deadline, [&] { return lookup->done; }))
        return std::unexpected(ConnectError::network(kTimedOut));
    if (lookup->rc != 0) return std::unexpected(ConnectError::network(gai_strerror(lookup->rc)));
    return std::move(lookup->result);
}

// A connected socket, or none with errno set.
UniqueFd connect_one(const addrinfo& addr, Clock::time_point deadline, bool& timed_out) {
    UniqueFd fd(::socket(addr.ai_family, addr.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, addr.ai_protocol));
    if (!fd) return fd;
    if (::connect(fd.get(), addr.ai_addr, addr.ai_addrlen) < 0 && errno != EINPROGRESS) {
        int e = errno;
        fd.reset();
        errno = e;
        return fd;
    }
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timed_out = true;
            return {};
        }
        pollfd pfd{fd.get(), POLLOUT, 0};
        int n = ::poll(&pfd, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) continue;
        int err = 0;
        socklen_t len = sizeof err;
        if (n < 0 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
        if (err != 0) {
            fd.reset();
            errno = err;
            return fd;
        }
        return fd;
    }
}

}  // namespace

std::expected<UniqueFd, ConnectError> tcp_connect(const std::string& host, std::uint16_t port,
                                                  std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    auto addrs = resolve(host, port, deadline);
    if (!addrs) return std::unexpected(addrs.error());
    std::string last_error = "no hay direcciones";
    for (addrinfo* a = addrs->get(); a; a = a->ai_next) {
        bool timed_out = false;
        UniqueFd fd = connect_one(*a, deadline, timed_out);
        if (timed_out) return std::unexpected(ConnectError::network(kTimedOut));
        if (fd) {
            int one = 1;
            // Failures are harmless: the connection works without either.
            ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentLow, sizeof kUnsentLow);
            return fd;
        }
        last_error = std::strerror(errno);
    }
    return std::unexpected(ConnectError::network(last_error));
}

}  // namespace kelo_ssh::detail
