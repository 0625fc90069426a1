#pragma once
// An authenticated SSH connection and the one way of opening it.
//
// Every libssh call of a connection after its handshake runs on the
// connection's own I/O thread; the methods below hand work to that thread
// and wait for the result, so they may be called from any thread, but they
// block: call them from a worker thread, never from the UI thread.

#include "kelo/core/session_sink.hpp"
#include "kelo/ssh/auth.hpp"
#include "kelo/ssh/connect_error.hpp"
#include "kelo/ssh/forward.hpp"
#include "kelo/ssh/shell.hpp"
#include "kelo/ssh/target.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo_ssh {

namespace detail {
class ConnectionLink;
}
namespace sftp {
class Client;
struct ClientTimes;
}

struct ExecOutput {
    std::string stdout_bytes;              // channel data, in arrival order
    std::string stderr_bytes;              // extended data of any type code, in arrival order
    std::optional<std::uint32_t> exit_status;  // the last one reported, none when none came
};

// A shared handle: copies share one connection, which lives until the last
// copy and every shell started on it have gone.
class Connection {
public:
    explicit Connection(std::shared_ptr<detail::ConnectionLink> link);

    // Starts an interactive shell on a pseudo-terminal ("xterm-256color",
    // cols x rows). Output and the end go to `sink` from the I/O thread;
    // `flow` (optional) lets the consumer hold output back. When the shell
    // ends it disconnects the connection, then calls sink->closed (with the
    // connection's error as the reason when the connection failed under it).
    std::expected<ShellHandle, ConnectError> open_shell(std::uint32_t cols, std::uint32_t rows,
                                                        std::shared_ptr<kelo_core::SessionSink> sink,
                                                        std::shared_ptr<OutputFlow> flow = nullptr) const;

    // Runs one command and collects what it printed. With a timeout, a command
    // still running when it passes is abandoned (its channel released) and the
    // result is a network error "tiempo de espera agotado".
    std::expected<ExecOutput, ConnectError> exec(const std::string& command,
                                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;

    // Appends the public-key line to the account's ~/.ssh/authorized_keys
    // unless an equal line is there (see authorized_keys.hpp). No time limit;
    // does not disconnect. A failing command is a Files error with its
    // error output.
    std::expected<void, ConnectError> install_public_key(std::string_view public_key) const;

    // Turns this connection, which it takes over, into a local port forward:
    // listens on (bind_host, bind_port) and tunnels every client through a
    // direct-tcpip channel to (dest_host, dest_port). Returns once the
    // listener is bound; the forward then runs on the connection's thread
    // and disconnects when it ends, before calling `on_stop`. A listener that
    // cannot be set up is Network "no se pudo escuchar en {host}:{port}:
    // {cause}", and `on_stop` is never called.
    std::expected<forward::ForwardHandle, ConnectError> forward_local(const std::string& bind_host,
                                                                      std::uint16_t bind_port, std::string dest_host,
                                                                      std::uint16_t dest_port,
                                                                      forward::OnStop on_stop) &&;

    // Starts an SFTP client on a new session channel with the "sftp"
    // subsystem, once the server has answered its initialisation. A channel
    // that cannot be opened is the library's error; a refused subsystem or a
    // client that does not start is Files "el servidor no ofrece SFTP: {cause}",
    // and so is a server that does not answer within `times.start`.
    std::expected<sftp::Client, ConnectError> open_sftp(const sftp::ClientTimes& times) const;

    // Sends the disconnect message and waits until it has gone out. Returns
    // normally on a connection that is already closed.
    void disconnect() const;

    // False once the connection has ended (disconnected, dropped, or the server
    // stopped answering keepalives).
    bool is_open() const;

private:
    std::shared_ptr<detail::ConnectionLink> link_;
};

// Opens a connection: TCP connect, handshake, host-key check, then the
// sign-in methods in order. Blocks for up to the time limits in `options`
// plus however long the verifier takes.
std::expected<Connection, ConnectError> connect(const Target& target, std::vector<Auth> auths,
                                                HostKeyVerifier verifier, const ConnectOptions& options = {});

}  // namespace kelo_ssh
