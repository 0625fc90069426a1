#pragma once
// The parts of a local port forward: the listener set up by the caller, and
// the accept loop and the tunnels that run as actors on the connection's
// I/O thread.

#include "kelo/ssh/connect_error.hpp"
#include "kelo/ssh/forward.hpp"

#include "io_loop.hpp"
#include "unique_fd.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <expected>
#include <memory>
#include <string>

namespace kelo_ssh::forward::detail {

// The one-shot stop of a forward: sent by the handle to the accept loop.
struct Stop {};
struct StopSignal : kelo_ssh::detail::Inbox<Stop> {
    using Inbox::Inbox;
};

}  // namespace kelo_ssh::forward::detail

namespace kelo_ssh::detail {

struct Destination {
    std::string host;
    std::uint16_t port = 0;
};

struct Listener {
    UniqueFd fd;  // non-blocking
    forward::SocketAddress local_addr;
};

// Resolves (host, port) and listens on the first address that can be bound,
// or Network "no se pudo escuchar en {host}:{port}: {cause}".
std::expected<Listener, ConnectError> listen_on(const std::string& host, std::uint16_t port);

// Leaves the accept loop running on `loop`; it owns `on_stop` from now on and
// calls it exactly once.
void start_accept_loop(IoLoop& loop, UniqueFd listener, std::shared_ptr<const Destination> destination,
                       std::shared_ptr<forward::detail::StopSignal> stop, forward::OnStop on_stop);

// Tunnels one accepted client through a direct-tcpip channel of its own.
void start_tunnel(IoLoop& loop, UniqueFd client, forward::SocketAddress peer,
                  std::shared_ptr<const Destination> destination);

// A descriptor polled by the loop for as long as this lives (let it go
// before the descriptor closes), with what poll has reported since it was
// last asked.
class Watch {
public:
    Watch(IoLoop& loop, int fd, Bell& bell) : loop_(loop), fd_(fd), bell_(bell) {}
    ~Watch() { set(0); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    void set(short events) {
        if (events == events_) return;
        events_ = events;
        loop_.watch(fd_, events, &ready_, bell_);
    }
    // Whether poll reported any of `events`, or an error or hang-up (which
    // stay), since the last call for them; clears `events`.
    bool take(short events) {
        bool seen = (ready_ & (events | POLLERR | POLLHUP | POLLNVAL)) != 0;
        ready_ = static_cast<short>(ready_ & ~events);
        return seen;
    }

private:
    IoLoop& loop_;
    int fd_;
    Bell& bell_;
    short events_ = 0;
    short ready_ = 0;
};

// The standard text form of an IP socket address.
forward::SocketAddress address_of(const sockaddr_storage& addr);

}  // namespace kelo_ssh::detail
