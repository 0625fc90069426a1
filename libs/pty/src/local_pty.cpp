#include "kelo/pty/local_pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "pty_pair.hpp"
#include "pty_reader.hpp"
#include "shell_command.hpp"
#include "unique_fd.hpp"

namespace kelo_pty {

using detail::os_text;
using detail::UniqueFd;

// Master (for resizing and the hang-up), writer and child each have their own
// lock, so that a write blocked on a full terminal holds up neither a resize
// nor a close. The reading side belongs to the reader thread.
struct LocalPty::State {
    std::mutex master_mutex;
    UniqueFd master;
    std::mutex writer_mutex;
    UniqueFd writer;
    std::mutex child_mutex;
    pid_t child = -1;
    std::atomic<bool> closed{false};
    std::shared_ptr<detail::ReaderWake> wake;
    std::thread reader;
};

namespace {

// How often a write to a full terminal looks again whether the program took
// some input, the terminal hung up or it was closed. The master's own
// readiness cannot be waited for: it reports room that a write then lacks.
constexpr auto kFullTerminalRetry = std::chrono::milliseconds(10);

kelo_core::Result<UniqueFd> duplicate(int fd) {
    UniqueFd copy(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy) return kelo_core::fail(os_text(errno));
    return copy;
}

// A reader that drops its own terminal (from the sink's `closed`) cannot join
// itself: it is joined here, when the next one comes or at exit, by when it
// is long past its loop.
class EndedReaders {
public:
    ~EndedReaders() {
        for (auto& t : threads_) t.join();
    }
    void join_later(std::thread reader) {
        std::vector<std::thread> earlier;
        {
            std::lock_guard lock(mutex_);
            earlier.swap(threads_);
            threads_.push_back(std::move(reader));
        }
        for (auto& t : earlier) t.join();
    }

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

void join_later(std::thread reader) {
    static EndedReaders readers;
    readers.join_later(std::move(reader));
}

// Ends a shell whose terminal could not be completed.
struct ShellGuard {
    pid_t shell;
    ~ShellGuard() {
        if (shell <= 0) return;
        kill(-shell, SIGKILL);
        detail::reap(shell);
    }
};

}  // namespace

kelo_core::Result<std::unique_ptr<LocalPty>> LocalPty::spawn(std::uint16_t cols, std::uint16_t rows,
                                                             std::shared_ptr<kelo_core::SessionSink> sink,
                                                             std::shared_ptr<OutputFlow> flow) {
    auto pair = detail::open_pty_pair(cols, rows);
    if (!pair) return std::unexpected(std::move(pair.error()).context("abriendo el PTY"));

    auto child = detail::start_on_terminal(pair->slave.get(), detail::user_shell_command());
    if (!child) return std::unexpected(std::move(child.error()).context("lanzando la shell"));
    pair->slave.reset();  // from here on only the shell holds it
    ShellGuard guard{*child};

    auto writer = duplicate(pair->master.get());
    if (!writer) return std::unexpected(writer.error());
    auto reading = duplicate(pair->master.get());
    if (!reading) return std::unexpected(reading.error());
    auto wake = detail::ReaderWake::create();
    if (!wake) return std::unexpected(wake.error());

    auto state = std::make_unique<State>();
    state->master = std::move(pair->master);
    state->writer = std::move(*writer);
    state->child = *child;
    state->wake = *wake;
    if (flow) {
        // Weak, so that a flow outliving the terminal keeps nothing of it open.
        flow->on_resume([weak = std::weak_ptr(state->wake)] {
            if (auto alive = weak.lock()) alive->wake();
        });
    }
    try {
        state->reader = std::thread(detail::read_until_end, std::move(*reading), std::move(sink), std::move(flow),
                                    state->wake);
    } catch (const std::system_error& e) {
        return kelo_core::fail(e.what());
    }
    guard.shell = -1;
    return std::unique_ptr<LocalPty>(new LocalPty(std::move(state)));
}

LocalPty::LocalPty(std::unique_ptr<State> state) : state_(std::move(state)) {}

kelo_core::Result<void> LocalPty::write(std::string_view bytes) {
    std::lock_guard lock(state_->writer_mutex);
    if (state_->closed.load()) return kelo_core::fail(os_text(EIO));
    while (!bytes.empty()) {
        const ssize_t n = ::write(state_->writer.get(), bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return kelo_core::fail(os_text(errno));
        // Full: the program reads no input, or nothing is left to read it.
        pollfd probe{state_->writer.get(), 0, 0};
        if (state_->closed.load() || (poll(&probe, 1, 0) == 1 && (probe.revents & (POLLHUP | POLLERR)) != 0))
            return kelo_core::fail(os_text(EIO));
        std::this_thread::sleep_for(kFullTerminalRetry);
    }
    return {};
}

kelo_core::Result<void> LocalPty::resize(std::uint16_t cols, std::uint16_t rows) {
    std::lock_guard lock(state_->master_mutex);
    return detail::set_window_size(state_->master.get(), cols, rows);
}

void LocalPty::close() {
    if (state_->closed.exchange(true)) return;
    {
        std::lock_guard lock(state_->child_mutex);
        detail::hang_up(state_->child);
    }
    // The terminal goes away as a whole: once the reader has let go of its
    // side too, the shell's reads fail even if a signal was lost in a race
    // with its prompt. A write waiting on a full terminal sees `closed`.
    state_->wake->stop();
    {
        std::lock_guard lock(state_->writer_mutex);
        state_->writer.reset();
    }
    std::lock_guard lock(state_->master_mutex);
    state_->master.reset();
}

LocalPty::~LocalPty() {
    close();
    if (state_->reader.joinable()) {
        // Dropped from the sink's `closed`: the reader is already past its loop.
        if (state_->reader.get_id() == std::this_thread::get_id())
            join_later(std::move(state_->reader));
        else
            state_->reader.join();
    }
    std::lock_guard lock(state_->child_mutex);
    detail::reap(state_->child);
}

}  // namespace kelo_pty
