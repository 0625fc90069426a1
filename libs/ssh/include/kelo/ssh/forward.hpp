#pragma once
// Local port forwarding: a listener on this machine whose clients are each
// tunnelled through a direct-tcpip channel of one SSH connection to one
// fixed destination, as the server sees it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelo_ssh::forward {

namespace detail {
struct StopSignal;
}

// An IP address in its standard text form and a port.
struct SocketAddress {
    std::string ip;
    std::uint16_t port = 0;
};

// Called exactly once when a started forward has ended and its connection
// was disconnected: no reason after a stop through the handle, else
// "error aceptando conexiones: {}" or "se perdió la conexión SSH". Runs on
// the connection's I/O thread.
using OnStop = std::function<void(std::optional<std::string> reason)>;

// Controls one running forward. Releasing it stops the forward as stop() does.
class ForwardHandle {
public:
    ForwardHandle(std::shared_ptr<detail::StopSignal> signal, SocketAddress local_addr);
    ForwardHandle(ForwardHandle&&) noexcept = default;
    ForwardHandle& operator=(ForwardHandle&& other) noexcept;
    ForwardHandle(const ForwardHandle&) = delete;
    ForwardHandle& operator=(const ForwardHandle&) = delete;
    ~ForwardHandle();

    // Sends the stop signal; the second and later calls do nothing. Never
    // blocks: the forward ends on its own thread.
    void stop();

    // The address the listener is bound to, as the system reports it.
    const SocketAddress& local_addr() const { return local_addr_; }

private:
    std::shared_ptr<detail::StopSignal> signal_;  // the sender; gone once sent
    SocketAddress local_addr_;
};

}  // namespace kelo_ssh::forward
