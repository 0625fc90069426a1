// Side by side against OpenSSH's own client with its defaults, same cipher,
// on loopback or far away (see far_path.hpp): bytes per second through a
// local port forward to a local server, upload (the client writes into a sink
// behind the tunnel) and download (a source behind the tunnel writes to the
// client), interleaved round by round. Each run is timed from the client's
// connect to the end of its stream; the SSH connection is up before.
//
//   forward_bench [--relay PATH --rtt MS] [--rounds N] [--mib N]   (500 MiB unless given)

#include "kelo/ssh/connection.hpp"
#include "support/far_path.hpp"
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

std::uint64_t g_bytes = 500ull * 1024 * 1024;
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


// MB/s of one upload through the forward on `port`: until the sink has read it all.
double upload(int port) {
    auto started = Clock::now();
    Socket s = connect_loopback(port);
    pour(s.fd(), g_bytes);
    s.shutdown_write();
    s.read_to_end();  // the sink closes once it has everything
    return static_cast<double>(g_bytes) / seconds_since(started) / 1e6;
}

double download(int port) {
    auto started = Clock::now();
    Socket s = connect_loopback(port);
    std::uint64_t got = drain(s.fd());
    if (got != g_bytes) std::fprintf(stderr, "download got %llu bytes\n", static_cast<unsigned long long>(got));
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

int main(int argc, char** argv) {
    auto options = kelo_bench::FarOptions::parse(argc, argv);
    for (std::size_t i = 0; i + 1 < options.rest.size(); ++i)
        if (options.rest[i] == "--mib") g_bytes = std::max(1ull, std::stoull(options.rest[i + 1])) * 1024 * 1024;
    auto sshd = Sshd::start({.password = false});
    if (!sshd) {
        std::fprintf(stderr, "forward_bench needs root and OpenSSH's sshd\n");
        return 1;
    }
    auto key = sshd->make_key("ed25519");
    sshd->authorize(key);
    TcpServer sink([](Socket& s) { drain(s.fd()); });
    TcpServer source([](Socket& s) { pour(s.fd(), g_bytes); });

    kelo_bench::FarPath path(options, sshd->port());
    // Ours: one connection, two forwards (each forward takes its connection).
    auto forward = [&](int dest) -> std::optional<kelo_ssh::forward::ForwardHandle> {
        auto conn = kelo_ssh::connect({"127.0.0.1", static_cast<std::uint16_t>(path.port()), sshd->user().name},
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
    std::vector<std::string> ssh_argv{"ssh", "-N", "-F", "/dev/null", "-o", "BatchMode=yes",
                                  "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                                  "-o", "LogLevel=ERROR", "-c", kCipher, "-i", key.private_path,
                                  "-p", std::to_string(path.port()),
                                  "-L", std::to_string(peer_up) + ":127.0.0.1:" + std::to_string(sink.port()),
                                  "-L", std::to_string(peer_down) + ":127.0.0.1:" + std::to_string(source.port()),
                                  sshd->user().name + "@127.0.0.1"};
    pid_t ssh = ::fork();
    if (ssh == 0) {
        std::vector<char*> args;
        for (auto& a : ssh_argv) args.push_back(a.data());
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
    for (int round = 0; round < options.rounds; ++round) {
        up_ours.push_back(upload(ours_up->local_addr().port));
        up_peer.push_back(upload(peer_up));
        down_ours.push_back(download(ours_down->local_addr().port));
        down_peer.push_back(download(peer_down));
    }
    ::kill(ssh, SIGTERM);
    ::waitpid(ssh, nullptr, 0);

    std::printf("local forward on %s, %llu MiB each way (%s), median (min-max) of %d:\n", options.where().c_str(),
                static_cast<unsigned long long>(g_bytes >> 20), kCipher, options.rounds);
    kelo_bench::print_rates("upload", "ssh -N -L", up_ours, up_peer);
    kelo_bench::print_rates("download", "ssh -N -L", down_ours, down_peer);
    return 0;
}
