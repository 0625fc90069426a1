/*
 * Gives tests blocking TCP over 127.0.0.1. TcpServer keeps one accepting thread and starts a
 * worker thread for each connection, which owns the socket while the handler runs. Relay builds on
 * that server: its handler connects on to the target and moves bytes both ways in one poll loop,
 * paced by time when a rate is set. Destroying a server waits for its handlers to return, so
 * Relay's destructor cuts first to end its own.
 */
#include "support/loopback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

namespace kelo_ssh_test {

Socket::Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Socket::~Socket() { close(); }

void Socket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool Socket::send_all(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // One send may take only part of the bytes, so the rest goes out in later rounds.
        // MSG_NOSIGNAL makes a vanished peer an error here; a SIGPIPE would by default end the
        // test process.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string Socket::read_to_end(std::size_t limit) const {
    std::string out;
    std::array<char, 65536> buf;
    while (out.size() < limit) {
        ssize_t n = ::recv(fd_, buf.data(), std::min(buf.size(), limit - out.size()), 0);
        if (n <= 0) break;
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    return out;
}

void Socket::shutdown_write() const { ::shutdown(fd_, SHUT_WR); }

Socket connect_loopback(int port) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Socket();
    return s;
}

TcpServer::TcpServer(std::function<void(Socket&)> handler, int receive_buffer) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listening, so the window offered from the start fits it.
    if (receive_buffer > 0) ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays 0, so the kernel picks a free one, which getsockname reads back below.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 128);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] {
        while (true) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (stopping_) {
                if (fd >= 0) ::close(fd);
                return;
            }
            if (fd < 0) continue;
            std::lock_guard lock(mu_);
            workers_.emplace_back([this, fd] {
                Socket s(fd);
                handler_(s);
            });
        }
    });
}

TcpServer::~TcpServer() {
    // The flag goes up before the shutdown wakes accept4, so the acceptor sees it and returns.
    // Joining the acceptor first means that workers_ no longer grows when it is walked without the
    // lock.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    for (auto& w : workers_) w.join();
}

void TcpServer::echo(Socket& s) {
    std::array<char, 65536> buf;
    while (true) {
        ssize_t n = ::recv(s.fd(), buf.data(), buf.size(), 0);
        if (n <= 0) break;
        if (!s.send_all(std::string(buf.data(), static_cast<std::size_t>(n)))) return;
    }
    s.shutdown_write();
}

namespace {

// A slow link passes a piece each tick, and the relay's own socket buffers
// only a few pieces.
constexpr auto kTick = std::chrono::milliseconds(10);
constexpr int kSlowReceiveBuffer = 4096;

}  // namespace

Relay::Relay(int target_port, std::size_t up_rate, std::size_t down_rate)
    : target_port_(target_port), up_rate_(up_rate), down_rate_(down_rate),
      server_([this](Socket& client) { pass(client); }, up_rate > 0 ? kSlowReceiveBuffer : 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        wake_read_ = Socket(fds[0]);
        wake_write_ = Socket(fds[1]);
    }
}

Relay::~Relay() { cut(); }

void Relay::cut() {
    cut_ = true;
    // The byte is never read, so the pipe stays readable and wakes later polls too. cut_ is set
    // first because the woken loop tests it; it is never reset, so the relay stays cut.
    if (wake_write_.valid()) (void)!::write(wake_write_.fd(), "x", 1);
}

void Relay::pass(Socket& client) {
    using Clock = std::chrono::steady_clock;
    Socket server = connect_loopback(target_port_);
    if (!server.valid()) return;
    // Each way: the piece read at a time and when it may next be read. On a
    // slow link the sender is read once a tick.
    struct Way {
        const Socket& from;
        const Socket& to;
        std::size_t piece;
        Clock::time_point next;
    };
    // At 100000 bytes a second a piece is 100000 * 10 / 1000 = 1000 bytes; at 50 the division
    // gives 0, raised to 1 so that data still moves.
    auto piece = [](std::size_t rate) { return rate == 0 ? 65536 : std::max<std::size_t>(1, rate * kTick.count() / 1000); };
    Way ways[2] = {{client, server, piece(up_rate_), Clock::now()}, {server, client, piece(down_rate_), Clock::now()}};
    const std::size_t rates[2] = {up_rate_, down_rate_};
    std::array<char, 65536> buf;
    while (!cut_) {
        auto now = Clock::now();
        int timeout = -1;
        // poll skips entries with a negative descriptor, so a way that is not yet due stays out
        // and the timeout brings the loop back for it.
        pollfd fds[3] = {{-1, POLLIN, 0}, {-1, POLLIN, 0}, {wake_read_.fd(), POLLIN, 0}};
        for (int i = 0; i < 2; ++i) {
            if (rates[i] == 0 || now >= ways[i].next) {
                fds[i].fd = ways[i].from.fd();
                continue;
            }
            // Rounded up: 0.3 ms left becomes 1 ms, where 0 would make poll return at once and the
            // loop spin.
            int wait = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(ways[i].next - now).count());
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        }
        if (::poll(fds, 3, timeout) < 0) return;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Way& way = ways[i];
            ssize_t n = ::recv(way.from.fd(), buf.data(), way.piece, 0);
            // End of stream or an error on either side ends both ways: returning closes the target
            // socket here and the client socket in the worker.
            if (n <= 0) return;
            if (!way.to.send_all(std::string(buf.data(), static_cast<std::size_t>(n)))) return;
            if (i == 0) passed_up_ += static_cast<std::size_t>(n);
            if (rates[i] > 0) way.next = Clock::now() + kTick;
        }
    }
}

}  // namespace kelo_ssh_test
