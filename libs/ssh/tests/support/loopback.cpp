#include "support/loopback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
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

TcpServer::TcpServer(std::function<void(Socket&)> handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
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

Relay::Relay(int target_port)
    : target_port_(target_port), server_([this](Socket& client) { pass(client); }) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        wake_read_ = Socket(fds[0]);
        wake_write_ = Socket(fds[1]);
    }
}

Relay::~Relay() { cut(); }

void Relay::cut() {
    cut_ = true;
    if (wake_write_.valid()) (void)!::write(wake_write_.fd(), "x", 1);
}

void Relay::pass(Socket& client) {
    Socket server = connect_loopback(target_port_);
    if (!server.valid()) return;
    std::array<char, 65536> buf;
    while (!cut_) {
        pollfd fds[3] = {{client.fd(), POLLIN, 0}, {server.fd(), POLLIN, 0}, {wake_read_.fd(), POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) return;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const Socket& from = i == 0 ? client : server;
            const Socket& to = i == 0 ? server : client;
            ssize_t n = ::recv(from.fd(), buf.data(), buf.size(), 0);
            if (n <= 0) return;
            if (!to.send_all(std::string(buf.data(), static_cast<std::size_t>(n)))) return;
        }
    }
}

}  // namespace kelo_ssh_test
