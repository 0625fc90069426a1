#include "session_socket.hpp"

#include <poll.h>
#include <sys/stat.h>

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
// and let one poll round see it.
void make_way(ssh_session s, int fd, std::chrono::milliseconds limit) {
    ssh_set_blocking(s, 1);
    ssh_blocking_flush(s, static_cast<int>(limit.count()));
    pollfd writable{fd, POLLOUT, 0};
    if (::poll(&writable, 1, static_cast<int>(limit.count())) != 1) return;
    EventPtr round(ssh_event_new());
    if (!round || ssh_event_add_session(round.get(), s) != SSH_OK) return;
    ssh_event_dopoll(round.get(), 0);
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
