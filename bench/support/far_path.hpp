#pragma once
// What the network benchmarks share: the command line that places the server
// far away, a latency relay in front of it, and figures as median, min and max.
//
//   --relay PATH   the latency relay binary (a loopback TCP relay that delays
//                  each direction); without it the server is on loopback
//   --rtt MS       the round trip it adds (each way half of it)
//   --rate B       the link's rate in bytes a second, each way (none: as
//                  fast as the relay goes)
//   --rounds N     rounds, interleaved with the peer (5 unless given)

#include "support/loopback.hpp"
#include "support/process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace kelo_bench {

struct FarOptions {
    std::string relay;
    double rtt_ms = 0;
    long long rate = 0;  // bytes a second; 0: no limit
    int rounds = 5;
    std::vector<std::string> rest;  // arguments of the benchmark's own

    static FarOptions parse(int argc, char** argv) {
        FarOptions o;
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            bool has_value = i + 1 < argc;
            if (a == "--relay" && has_value) {
                o.relay = argv[++i];
            } else if (a == "--rtt" && has_value) {
                o.rtt_ms = std::atof(argv[++i]);
            } else if (a == "--rate" && has_value) {
                o.rate = std::max(0LL, std::atoll(argv[++i]));
            } else if (a == "--rounds" && has_value) {
                o.rounds = std::max(1, std::atoi(argv[++i]));
            } else {
                o.rest.push_back(a);
            }
        }
        return o;
    }
    bool far() const { return !relay.empty() && rtt_ms > 0; }
    std::string where() const {
        if (!far()) return "loopback";
        std::string at = std::to_string(static_cast<int>(rtt_ms)) + " ms RTT through the latency relay";
        return rate > 0 ? at + " on a link of " + std::to_string(rate) + " bytes/s" : at;
    }
};

// The relay in front of `target`, or nothing in between when not far: the port
// to connect to.
class FarPath {
public:
    FarPath(const FarOptions& o, int target) : port_(target) {
        if (!o.far()) return;
        port_ = kelo_ssh_test::free_port();
        std::string listen = std::to_string(port_), to = std::to_string(target), delay = std::to_string(o.rtt_ms / 2),
                    rate = std::to_string(o.rate);
        pid_ = ::fork();
        if (pid_ == 0) {
            const char* rate_arg = o.rate > 0 ? rate.c_str() : nullptr;
            ::execl(o.relay.c_str(), o.relay.c_str(), listen.c_str(), to.c_str(), delay.c_str(), rate_arg, nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 500 && !kelo_ssh_test::connect_loopback(port_).valid(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~FarPath() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    FarPath(const FarPath&) = delete;
    FarPath& operator=(const FarPath&) = delete;

    int port() const { return port_; }

private:
    int port_;
    pid_t pid_ = -1;
};

struct Spread {
    double median, min, max;
};

inline Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// One line: ours and the peer's rates (median, min-max) and the ratio of the medians.
inline void print_rates(const char* what, const char* peer, const std::vector<double>& ours,
                        const std::vector<double>& theirs, const char* unit = "MB/s") {
    Spread o = spread(ours), p = spread(theirs);
    std::printf("  %-24s kelo %8.2f (%.2f-%.2f) %s   %s %8.2f (%.2f-%.2f)   ratio %5.2fx\n", what, o.median, o.min, o.max,
                unit, peer, p.median, p.min, p.max, o.median / p.median);
}

}  // namespace kelo_bench
