// Side by side on loopback against OpenSSH's own client, same cipher: bytes
// per second through a local port forward to a local server, upload (the
// client writes 500 MB into a sink behind the tunnel) and download (a source
// behind the tunnel writes 500 MB to the client). Each run is timed from the
// client's connect to the end of its stream; the SSH connection is up before.

#include "kelo/ssh/connection.hpp"
#include "support/loopback.hpp"
#include "support/process.hpp"
#include "support/sshd.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace kelo_ssh_test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kBytes = 500ull * 1024 * 1024;
constexpr int kRounds = 3;
constexpr const char* kCipher = "aes128-gcm@openssh.com";
constexpr std::size_t kChunk = 256 * 1024;

// Reads to the end of the stream; the byte count.
std::uint64_t drain(int fd) {
    std::vector<char> buf(kChunk);
    std::uint64_t total = 0;
    while (true) {
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) return total;
        total += static_cast<std::uint64_t>(n);
    }
}

void pour(int fd, std::uint64_t bytes) {
    std::vector<char> buf(kChunk, 'k');
    while (bytes > 0) {
        ssize_t n = ::send(fd, buf.data(), std::min<std::uint64_t>(bytes, buf.size()), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes -= static_cast<std::uint64_t>(n);
    }
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// MB/s of one upload through the forward on `port`: until the sink has read it all.
double upload(int port) {
    auto started = Clock::now();
    Socket s = connect_loopback(port);
    pour(s.fd(), kBytes);
    s.shutdown_write();
    s.read_to_end();  // the sink closes once it has everything
    return static_cast<double>(kBytes) / seconds_since(started) / 1e6;
}

double download(int port) {
    auto started = Clock::now();
    Socket s = connect_loopback(port);
    std::uint64_t got = drain(s.fd());
    if (got != kBytes) std::fprintf(stderr, "download got %llu bytes\n", static_cast<unsigned long long>(got));
    return static_cast<double>(got) / seconds_since(started) / 1e6;
}

bool wait_listening(int port) {
    for (int i = 0; i < 500; ++i) {
        if (connect_loopback(port).valid()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

int main() {
    auto sshd = Sshd::start({.password = false});
    if (!sshd) {
        std::fprintf(stderr, "forward_bench needs root and OpenSSH's sshd\n");
        return 1;
    }
    auto key = sshd->make_key("ed25519");
    sshd->authorize(key);
    TcpServer sink([](Socket& s) { drain(s.fd()); });
    TcpServer source([](Socket& s) { pour(s.fd(), kBytes); });

    // Ours: one connection, two forwards (each forward takes its connection).
    auto forward = [&](int dest) -> std::optional<kelo_ssh::forward::ForwardHandle> {
        auto conn = kelo_ssh::connect({"127.0.0.1", static_cast<std::uint16_t>(sshd->port()), sshd->user().name},
                                      {kelo_ssh::Auth::key(key.private_text())},
                                      [](kelo_ssh::ServerKey) { return true; });
        if (!conn) return std::nullopt;
        auto h = std::move(*conn).forward_local("127.0.0.1", 0, "127.0.0.1", static_cast<std::uint16_t>(dest),
                                                [](std::optional<std::string>) {});
        if (!h) return std::nullopt;
        return std::move(*h);
    };
    auto ours_up = forward(sink.port());
    auto ours_down = forward(source.port());
    if (!ours_up || !ours_down) {
        std::fprintf(stderr, "could not start the forwards\n");
        return 1;
    }

    // OpenSSH: ssh -N with the same two forwards.
    int peer_up = free_port(), peer_down = free_port();
    std::vector<std::string> argv{"ssh", "-N", "-F", "/dev/null", "-o", "BatchMode=yes",
                                  "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                                  "-o", "LogLevel=ERROR", "-c", kCipher, "-i", key.private_path,
                                  "-p", std::to_string(sshd->port()),
                                  "-L", std::to_string(peer_up) + ":127.0.0.1:" + std::to_string(sink.port()),
                                  "-L", std::to_string(peer_down) + ":127.0.0.1:" + std::to_string(source.port()),
                                  sshd->user().name + "@127.0.0.1"};
    pid_t ssh = ::fork();
    if (ssh == 0) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp("ssh", args.data());
        ::_exit(127);
    }
    if (!wait_listening(peer_up) || !wait_listening(peer_down)) {
        std::fprintf(stderr, "ssh -N -L did not come up\n");
        ::kill(ssh, SIGTERM);
        return 1;
    }

    std::vector<double> up_ours, up_peer, down_ours, down_peer;
    for (int round = 0; round < kRounds; ++round) {
        up_ours.push_back(upload(ours_up->local_addr().port));
        up_peer.push_back(upload(peer_up));
        down_ours.push_back(download(ours_down->local_addr().port));
        down_peer.push_back(download(peer_down));
    }
    ::kill(ssh, SIGTERM);
    ::waitpid(ssh, nullptr, 0);

    std::printf("local forward, %llu MB each way (%s), median of %d:\n", static_cast<unsigned long long>(kBytes >> 20),
                kCipher, kRounds);
    double uo = median(up_ours), up = median(up_peer), dn = median(down_ours), dp = median(down_peer);
    std::printf("  upload    kelo %8.1f MB/s   ssh -N -L %8.1f MB/s   ratio %5.2fx\n", uo, up, uo / up);
    std::printf("  download  kelo %8.1f MB/s   ssh -N -L %8.1f MB/s   ratio %5.2fx\n", dn, dp, dn / dp);
    return 0;
}
