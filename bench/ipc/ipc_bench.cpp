// IPC benchmark of the window shell against plain local IPC moving the same
// messages: command round trips (32 in flight) against a socket pair, and bytes
// from a worker thread to the page over a byte channel against a pipe between
// two threads, in the same chunk sizes.
#include <sys/socket.h>
#include <unistd.h>

#include <kelo/shell/app.hpp>
#include <kelo/shell/channel.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 20000;   // the page's ROUND_TRIPS
constexpr int kInFlight = 32;        // the page's IN_FLIGHT
// Used for the pipe only; the page sends its own total with each push. It is a multiple of all
// three chunk sizes, so the writer's whole chunks add up to it exactly, for example 16,384 chunks
// of 16 KiB.
constexpr std::size_t kTotal = 256 * 1024 * 1024;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The same request and answer texts through a socket pair, 32 in flight.
double socket_round_trips() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    // A newline ends each message. dump() without indentation puts everything on one line and
    // escapes newlines inside strings, so the first one found is always the end of a message.
    const std::string request = json{{"kind", "cmd"}, {"name", "ping"}, {"args", {{"i", 12345}, {"text", "abcdefghijklmnopqrstuvwxyz"}}}}.dump() + "\n";
    std::thread server([fd = fds[1]] {
        std::string buf(65536, '\0'), pending;
        for (;;) {
            const ssize_t n = read(fd, buf.data(), buf.size());
            // Zero means the client has closed its end, which is how this thread learns that it is
            // done.
            if (n <= 0) break;
            pending.append(buf.data(), static_cast<std::size_t>(n));
            std::string out;
            // One read may hold several requests or end in the middle of one. Whole lines are
            // answered and erased, and a partial line stays in pending until the next read
            // completes it.
            for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
                const auto msg = json::parse(pending.substr(0, nl));
                out += json{{"ok", msg["args"]}}.dump() + "\n";
            }
            // The answers to everything found in one read go out in a single write.
            if (!out.empty() && write(fd, out.data(), out.size()) < 0) break;
        }
        close(fd);
    });
    const auto t0 = Clock::now();
    int sent = 0, answered = 0;
    // Fills the window with 32 requests before the first read. After that, each answer lets one
    // more request out, so 32 stay in flight until all 20,000 are sent, and the rest then drain.
    for (; sent < kInFlight; ++sent)
        if (write(fds[0], request.data(), request.size()) < 0) break;
    std::string buf(65536, '\0'), pending;
    while (answered < kRoundTrips) {
        const ssize_t n = read(fds[0], buf.data(), buf.size());
        if (n <= 0) break;
        pending.append(buf.data(), static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
            if (json::parse(pending.substr(0, nl)).contains("ok")) ++answered;
            if (sent < kRoundTrips && write(fds[0], request.data(), request.size()) > 0) ++sent;
        }
    }
    // Taken before the close and join, so shutdown is not timed. If the loop stopped early, only
    // the answers that arrived are counted.
    const double rate = answered / seconds_since(t0);
    // Must precede the join: the server leaves its loop when its read sees this end closed, and
    // would otherwise wait forever.
    close(fds[0]);
    server.join();
    return rate;
}

// The same bytes through a pipe from a writer thread to a reader thread.
double pipe_bytes(std::size_t chunk) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const std::vector<std::uint8_t> data(chunk, 0x5a);
    const auto t0 = Clock::now();
    std::thread writer([&] {
        for (std::size_t sent = 0; sent < kTotal; sent += chunk)
            if (write(fds[1], data.data(), chunk) < 0) break;
        // Gives the reader its end of stream; without it the read loop below would never finish.
        close(fds[1]);
    });
    std::vector<std::uint8_t> buf(chunk);
    std::size_t got = 0;
    // A read may return less than a chunk, so the bytes are added up rather than the reads
    // counted.
    for (ssize_t n; (n = read(fds[0], buf.data(), buf.size())) > 0;) got += static_cast<std::size_t>(n);
    writer.join();
    close(fds[0]);
    return static_cast<double>(got) / seconds_since(t0);
}

// A producer as a terminal's reader would be: sends while not behind, waits
// for the resume otherwise.
void push(kelo_shell::Channel ch, std::size_t total, std::size_t chunk) {
    std::mutex m;
    std::condition_variable cv;
    bool resumed = false;
    // The callback refers to this function's locals, so it has to be removed before they go out of
    // scope, as the last line does.
    ch.on_resume([&] {
        std::lock_guard lock(m);
        resumed = true;
        cv.notify_all();
    });
    const std::vector<std::uint8_t> data(chunk, 0xa5);
    for (std::size_t sent = 0; sent < total;) {
        if (ch.behind()) {
            std::unique_lock lock(m);
            // The flag keeps a resume that arrives just before the wait begins. The 50 ms limit
            // makes the loop ask behind() again even if no callback comes.
            cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return resumed; });
            resumed = false;
            continue;
        }
        // The last piece may be shorter: a total of 100 with chunks of 64 goes out as 64 and then
        // 36. A send that reports failure ends the push.
        if (!ch.send_bytes(std::span(data.data(), std::min(chunk, total - sent)))) break;
        sent += std::min(chunk, total - sent);
    }
    ch.on_resume(nullptr);
}

// scale changes only the two printed rates, since the ratio uses the raw values. A peer rate of 0,
// returned when its socket pair or pipe cannot be created, prints a ratio of 0.00 instead of
// dividing by zero.
void print_row(const char* what, double ours, double peer, const char* unit, double scale) {
    std::printf("%-34s %12.1f %12.1f %s   ratio %.2f\n", what, ours / scale, peer / scale, unit, peer > 0 ? ours / peer : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    kelo_shell::Config config;
    config.app_id = "dev.kelo.ipcbench";
    config.product_name = "Kelo";
    config.version = "0.2.0";
    config.window.title = "Kelo ipc bench";
    config.csp = "default-src 'self'; script-src 'self'; connect-src ipc: kelo://app";
    config.assets = kelo_shell::embedded_assets();
    auto built = kelo_shell::App::build(config);
    if (!built) {
        std::fprintf(stderr, "error al iniciar Kelo: %s\n", built.error().c_str());
        return 101;
    }
    kelo_shell::App app = *built;
    json report;
    // Returns true for a command it has answered and false for a name it does not know. The comma
    // expressions send the reply and then yield true.
    app.on_command([&](const kelo_shell::Request& r) {
        if (r.name() == "ping") return r.reply_ok(r.args()), true;
        if (r.name() == "push") {
            auto ch = kelo_shell::Channel::from_arg(app, r.args()["ch"]);
            if (!ch) return r.reply_err(ch.error()), true;
            // The push can wait on the page many times, so it runs on its own thread and the
            // handler replies at once. The channel and both sizes are copied into the thread,
            // which therefore does not depend on the request.
            std::thread(push, *ch, r.args()["total"].get<std::size_t>(), r.args()["chunk"].get<std::size_t>()).detach();
            return r.reply_ok(nullptr), true;
        }
        if (r.name() == "report") {
            // Stored before quit, because main reads it once run returns.
            report = r.args();
            r.reply_ok(nullptr);
            app.quit();
            return true;
        }
        return false;
    });
    // Blocks until the app quits. The peers are measured only afterwards, so they do not compete
    // with the page for the processor.
    const int status = app.run(argc, argv);
    // A report that never arrived is still null, which counts as empty, so closing the window
    // early also ends here.
    if (status != 0 || report.contains("error") || report.empty()) {
        std::fprintf(stderr, "ipc_bench: the page did not finish: %s\n", report.dump().c_str());
        return 1;
    }
    std::printf("%-34s %12s %12s\n", "", "kelo shell", "peer");
    print_row("command round trips (32 in flight)", report["round_trips_per_s"].get<double>(), socket_round_trips(),
              "calls/s (peer: unix socket pair)", 1);
    // Each size forms a key in the page's report, such as bytes_per_s_16384, so this list has to
    // match the sizes the page measured.
    for (std::size_t chunk : {16384, 65536, 262144}) {
        const std::string label = "bytes to the page, " + std::to_string(chunk / 1024) + " KiB chunks";
        print_row(label.c_str(), report["bytes_per_s_" + std::to_string(chunk)].get<double>(), pipe_bytes(chunk),
                  "MB/s (peer: pipe between threads)", 1e6);
    }
    return 0;
}
