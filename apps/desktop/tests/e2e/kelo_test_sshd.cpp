// OpenSSH's sshd for the real-window tests and benchmarks, which are written in
// Node: starts the fixture, prints one JSON line and keeps it running until its
// standard input closes.
//
//   kelo_test_sshd [--text-file MB] [--relay-rate BYTES]
//
// {"port":..,"pid":<sshd's process>,"user":"..","password":"..","hostFingerprint":"SHA256:..",
//  "clientKey":"<private key file authorized for the user>",
//  "textFile":"<path of an MB-megabyte text file the user can read>" or null,
//  "relayPort":<a port in front of sshd that is a link of BYTES a second each way> or null}
//
// Exits with 77 and prints {"skip": reason} when sshd cannot run here (not root,
// or OpenSSH's server missing).

#include "kelo/test/temp_dir.hpp"
#include "support/loopback.hpp"
#include "support/process.hpp"
#include "support/sshd.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr int kSkip = 77;

// Lines of 99 printable characters and a line feed: text a terminal draws as it
// is, with no control sequences, varied enough that no renderer cache makes it cheap.
bool write_text_file(const std::string& path, std::size_t megabytes) {
    constexpr std::size_t kLine = 100;
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,:;-_/()[]{}<>=+*#";
    std::mt19937 random(42);
    std::string block;
    for (int row = 0; row < 1024; ++row) {
        for (std::size_t i = 0; i + 1 < kLine; ++i) block += alphabet[random() % (sizeof alphabet - 1)];
        block += '\n';
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::size_t total = megabytes * 1000 * 1000;
    for (std::size_t written = 0; written < total; written += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), total - written)));
    out.close();
    return out.good() && ::chmod(path.c_str(), 0644) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t text_megabytes = 0;
    std::size_t relay_rate = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--text-file" && i + 1 < argc) {
            text_megabytes = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--relay-rate" && i + 1 < argc) {
            relay_rate = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: kelo_test_sshd [--text-file MB] [--relay-rate BYTES]\n");
            return 2;
        }
    }

    auto sshd = kelo_ssh_test::Sshd::start();
    if (!sshd) {
        std::cout << nlohmann::json{{"skip", "needs root and OpenSSH's sshd"}}.dump() << std::endl;
        return kSkip;
    }
    auto key = sshd->make_key("ed25519");
    sshd->authorize(key);

    kelo_test::TempDir files("kelo-e2e-files");
    nlohmann::json text_file = nullptr;
    if (text_megabytes > 0) {
        std::string path = files.file("text.txt");
        if (!write_text_file(path, text_megabytes)) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
        text_file = path;
    }

    std::unique_ptr<kelo_ssh_test::Relay> relay;
    if (relay_rate > 0) relay = std::make_unique<kelo_ssh_test::Relay>(sshd->port(), relay_rate, relay_rate);

    nlohmann::json info = {
        {"port", sshd->port()},
        {"pid", sshd->pid()},
        {"user", sshd->user().name},
        {"password", sshd->user().password},
        {"hostFingerprint", sshd->host_fingerprint()},
        {"clientKey", key.private_path},
        {"textFile", text_file},
        {"relayPort", relay ? nlohmann::json(relay->port()) : nlohmann::json(nullptr)},
    };
    std::cout << info.dump() << std::endl;

    // Runs until the parent closes our standard input (or dies).
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
