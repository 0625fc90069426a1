#pragma once
// Plain TCP peers on 127.0.0.1 for forwarding tests: a server that runs a
// handler per connection, a blocking client socket, and a relay whose link
// can be cut to drop a connection that passes through it.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelo_ssh_test {

// A connected socket, closed on destruction.
class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    ~Socket();
    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    bool send_all(const std::string& bytes) const;
    // Reads until end of stream (or error, or `limit` bytes).
    std::string read_to_end(std::size_t limit = std::string::npos) const;
    void shutdown_write() const;
    void close();

private:
    int fd_;
};

// A blocking client connection to 127.0.0.1:port (invalid on failure).
Socket connect_loopback(int port);

// A host name no resolver knows, refused without asking a name server: its
// first label is longer than names may have, so the lookup ends here.
inline const std::string unresolvable_host = std::string(64, 'x') + ".invalid";

// Accepts connections on a free loopback port and runs `handler` on each in a
// thread of its own. Accepted sockets receive into `receive_buffer` bytes
// (0: the system's default).
class TcpServer {
public:
    explicit TcpServer(std::function<void(Socket&)> handler, int receive_buffer = 0);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;
    int port() const { return port_; }

    // Sends back everything it reads; shuts its write side at end of stream.
    static void echo(Socket& s);

private:
    std::function<void(Socket&)> handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mu_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// Passes one TCP connection at a time between a local port and `target_port`.
// cut() closes both ends of the current one. With `up_rate` (bytes a
// second) it is a slow link on the way to the target: it takes that much
// from the client, little at a time, and holds little itself, so what the
// client sends faster waits on the client's side. `down_rate` makes the way
// back from the target a slow link alike.
class Relay {
public:
    explicit Relay(int target_port, std::size_t up_rate = 0, std::size_t down_rate = 0);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;
    int port() const { return server_.port(); }
    void cut();
    // Bytes passed on to the target so far.
    std::size_t passed_up() const { return passed_up_; }

private:
    void pass(Socket& client);
    int target_port_;
    std::size_t up_rate_;
    std::size_t down_rate_;
    std::atomic<std::size_t> passed_up_{0};
    std::atomic<bool> cut_{false};
    Socket wake_read_, wake_write_;  // a pipe that wakes the relay on cut()
    TcpServer server_;               // last: its workers are joined before the pipe closes
};

}  // namespace kelo_ssh_test
