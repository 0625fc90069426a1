#pragma once
// A session bus of the test's own whose only keyring is the slow stand-in
// (kelo_slow_secret_service), answering every call after a delay (or, with
// `only_writes`, the calls that change items, which it carries out late). Made before
// anything in the process reaches a session bus: it points this process's
// DBUS_SESSION_BUS_ADDRESS at the new bus.

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelo_test {

// A child whose first output line is read; its standard input stays open
// while it should live.
struct ChildWithLine {
    GPid pid = 0;
    int in = -1;
    std::string first_line;

    explicit ChildWithLine(std::vector<std::string> argv) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        int out = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid, &in,
                                      &out, nullptr, &error))
            throw std::runtime_error(error->message);
        char c = 0;
        while (read(out, &c, 1) == 1 && c != '\n') first_line += c;
        close(out);
    }
    ~ChildWithLine() {
        close(in);
        kill(pid, SIGTERM);
        g_spawn_close_pid(pid);
    }
    ChildWithLine(const ChildWithLine&) = delete;
    ChildWithLine& operator=(const ChildWithLine&) = delete;
};

struct SlowKeyringBus {
    explicit SlowKeyringBus(int delay_ms, bool only_writes = false)
        : bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"}),
          address((setenv("DBUS_SESSION_BUS_ADDRESS", bus.first_line.c_str(), 1), bus.first_line)),
          service(only_writes ? std::vector<std::string>{KELO_SLOW_SECRET_SERVICE, std::to_string(delay_ms), "writes"}
                              : std::vector<std::string>{KELO_SLOW_SECRET_SERVICE, std::to_string(delay_ms)}) {
        if (address.empty() || service.first_line != "ready")
            throw std::runtime_error("the slow keyring did not start");
    }
    ChildWithLine bus;
    std::string address;
    ChildWithLine service;
};

}  // namespace kelo_test
