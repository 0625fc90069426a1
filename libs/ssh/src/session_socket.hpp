#pragma once
// A libssh session and the socket it runs on, which is closed exactly once.
//
// libssh takes over a socket handed to it with SSH_OPTIONS_FD when the
// handshake starts. From then on it closes the socket itself when the socket
// fails and when the session is freed, but a disconnect only forgets it: the
// disconnect below closes it then. Until the handshake the socket is ours.

#include "kelo/ssh/handles.hpp"

#include "unique_fd.hpp"

#include <chrono>

namespace kelo_ssh::detail {

class SessionSocket {
public:
    SessionSocket(SessionPtr session, UniqueFd socket) : socket_(std::move(socket)), session_(std::move(session)) {}

    ssh_session get() const { return session_.get(); }
    // Runs the SSH handshake on the socket (ssh_connect's result).
    int handshake();
    // Sends what is still queued and the disconnect message, then closes the
    // socket. Waits at most `flush_limit` for the queue to go out and as long
    // again for room for the message. Nothing is sent on a socket that has
    // already failed.
    void disconnect(std::chrono::milliseconds flush_limit);

private:
    UniqueFd socket_;  // ours until the handshake; freed after the session
    SessionPtr session_;
};

}  // namespace kelo_ssh::detail
