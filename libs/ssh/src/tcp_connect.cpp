/*
 * Looks up a host and tries its addresses in list order until one connects. One deadline, fixed at
 * the start, covers the lookup and all the attempts, so a slow lookup leaves less time to connect.
 * An address that fails gives way to the next, while a timeout or a cancel ends the whole call.
 */
#include "tcp_connect.hpp"

#include "owned_threads.hpp"
#include "shutdown_on_stop.hpp"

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

namespace kelo_ssh::detail {

namespace {

using Clock = std::chrono::steady_clock;
const char* const kTimedOut = "tiempo de espera agotado";

struct AddrInfoFree {
    void operator()(addrinfo* a) const { freeaddrinfo(a); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoFree>;

// getaddrinfo has no time limit of its own: a name is looked up on a thread
// of its own, which the caller leaves behind when the limit passes or the
// connect is cancelled (it ends with the lookup, bounded by the resolver's own
// time limits). An address needs no lookup and is read here.
struct Lookup {
    // Guards the fields below. The waiter and the lookup thread share ownership of this struct, so
    // a thread left behind still has somewhere to put its answer.
    std::mutex mu;
    // The _any variant is needed because only it has waits that take a stop token.
    std::condition_variable_any done_cv;
    bool done = false;
    int rc = 0;
    AddrInfoPtr result;
};

// getaddrinfo's answer for a stream socket; its return code.
int addresses(const std::string& host, const std::string& service, int flags, AddrInfoPtr& result) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* out = nullptr;
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &out);
    result.reset(out);
    return rc;
}

std::expected<AddrInfoPtr, ConnectError> resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline,
                                                 std::stop_token cancel) {
    std::string service = std::to_string(port);
    AddrInfoPtr numeric;
    if (addresses(host, service, AI_NUMERICHOST | AI_NUMERICSERV, numeric) == 0) return numeric;
    auto pending = std::make_shared<Lookup>();
    // The strings are captured by copy because the caller may have returned while the lookup still
    // runs.
    start_abandonable_thread([pending, host, service] {
        AddrInfoPtr result;
        int rc = addresses(host, service, 0, result);
        std::lock_guard lock(pending->mu);
        pending->rc = rc;
        pending->result = std::move(result);
        pending->done = true;
        pending->done_cv.notify_all();
    });
    std::unique_lock lock(pending->mu);
    // The wait returns the predicate's value, so an answer that is already there is used even if
    // the deadline has passed or a cancel has come.
    if (!pending->done_cv.wait_until(lock, cancel, deadline, [&] { return pending->done; })) {
        if (cancel.stop_requested()) return std::unexpected(ConnectError::closed());
        return std::unexpected(ConnectError::network(kTimedOut));
    }
    if (pending->rc != 0) return std::unexpected(ConnectError::network(gai_strerror(pending->rc)));
    return std::move(pending->result);
}

// A connected socket, or none with errno set.
UniqueFd connect_one(const addrinfo& addr, Clock::time_point deadline, const std::stop_token& cancel, bool& timed_out) {
    // Non-blocking, so that connect returns at once and the wait happens in poll, where the
    // deadline applies.
    UniqueFd fd(::socket(addr.ai_family, addr.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, addr.ai_protocol));
    if (!fd) return fd;
    if (::connect(fd.get(), addr.ai_addr, addr.ai_addrlen) < 0 && errno != EINPROGRESS) {
        // Closing the socket may overwrite errno, which the caller reads for its message, so it is
        // saved and put back.
        int e = errno;
        fd.reset();
        errno = e;
        return fd;
    }
    // A cancel shuts the socket down, which ends the poll below.
    ShutdownOnStop cut(fd.get(), cancel);
    while (true) {
        if (cancel.stop_requested()) {
            errno = ECANCELED;
            return {};
        }
        // Rounded down to whole milliseconds: with 2.7 ms left the poll waits 2 ms, and the next
        // pass sees 0 and reports the timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timed_out = true;
            return {};
        }
        pollfd pfd{fd.get(), POLLOUT, 0};
        int n = ::poll(&pfd, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) continue;
        // The poll returning only says that the attempt has ended; SO_ERROR tells whether it
        // succeeded, with 0 for a connected socket.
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
                                                  std::chrono::milliseconds limit, std::stop_token cancel) {
    auto deadline = Clock::now() + limit;
    auto addrs = resolve(host, port, deadline, cancel);
    if (!addrs) return std::unexpected(addrs.error());
    std::string last_error = "no hay direcciones";
    for (addrinfo* a = addrs->get(); a; a = a->ai_next) {
        bool timed_out = false;
        UniqueFd fd = connect_one(*a, deadline, cancel, timed_out);
        // Checked before the result is looked at: a cancel can come after the last check inside
        // connect_one, and its shutdown must not pass for a connection or for a failed address.
        if (cancel.stop_requested()) return std::unexpected(ConnectError::closed());
        if (timed_out) return std::unexpected(ConnectError::network(kTimedOut));
        if (fd) {
            int one = 1;
            ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // a failure is harmless
            return fd;
        }
        // Each failure replaces the one before, so when no address connects the caller gets the
        // last one's reason; the initial text remains only if the list was empty.
        last_error = std::strerror(errno);
    }
    return std::unexpected(ConnectError::network(last_error));
}

}  // namespace kelo_ssh::detail
