#include "session_socket.hpp"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace kelo_ssh::detail {

namespace {

bool same_file(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// libssh writes a packet at once only when a poll has seen the socket
// writable since its last write; otherwise it queues it, and a disconnect
// drops that queue. So: hand what is queued to the system, wait for room,
// and let a poll round see it. That round may also read a packet that needs
// an answer (the server closing a channel), whose write uses up the room
// seen: rounds go on until one ends with nothing written after it.
void make_way(ssh_session s, int fd, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    auto left = [&] {
        return static_cast<int>(std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };
    ssh_set_blocking(s, 1);
    EventPtr round(ssh_event_new());
    if (!round || ssh_event_add_session(round.get(), s) != SSH_OK) return;
    while (left() > 0) {
        ssh_blocking_flush(s, left());
        if ((ssh_get_poll_flags(s) & SSH_WRITE_PENDING) == 0) break;
        pollfd writable{fd, POLLOUT, 0};
        if (::poll(&writable, 1, left()) != 1) break;
        ssh_event_dopoll(round.get(), 0);
    }
    ssh_event_remove_session(round.get(), s);
}
}  // namespace

int SessionSocket::handshake() {
    (void)socket_.release();
    return ssh_connect(get());
}

void SessionSocket::disconnect(std::chrono::milliseconds flush_limit) {
    ssh_session s = get();
    if (int fd = ssh_get_fd(s); fd != SSH_INVALID_SOCKET) make_way(s, fd, flush_limit);
    // libssh closes the socket itself when a write fails, here too, and
    // forgets it otherwise. A second descriptor keeps the socket alive
    // meanwhile, so that afterwards the number still naming it is ours to close.
    int fd = ssh_get_fd(s);
    if (fd == SSH_INVALID_SOCKET) {
        ssh_disconnect(s);
        return;
    }
    UniqueFd spare(::dup(fd));
    if (!spare) return;  // nothing to tell by: freeing the session closes it instead
    ssh_disconnect(s);
    if (same_file(fd, spare.get())) ::close(fd);
}

}  // namespace kelo_ssh::detail
