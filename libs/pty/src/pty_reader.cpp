#include "pty_reader.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "pty_pair.hpp"

namespace kelo_pty::detail {
namespace {

// Output is forwarded chunk by chunk as it arrives, at most this much at once.
constexpr std::size_t kChunk = 16384;
// While behind, the flow is asked again this often even without a resume, so
// that a lost resume can only slow output down, never stop it.
constexpr int kBehindRecheckMs = 100;

}  // namespace

kelo_core::Result<std::shared_ptr<ReaderWake>> ReaderWake::create() {
    UniqueFd fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd) return kelo_core::fail(os_text(errno));
    return std::make_shared<ReaderWake>(std::move(fd));
}

void ReaderWake::wake() {
    const std::uint64_t one = 1;
    (void)!::write(fd_.get(), &one, sizeof one);
}

void ReaderWake::stop() {
    stop_.store(true);
    wake();
}

void ReaderWake::drain() {
    std::uint64_t count;
    (void)!::read(fd_.get(), &count, sizeof count);
}

void read_until_end(UniqueFd terminal, std::shared_ptr<kelo_core::SessionSink> sink,
                    std::shared_ptr<OutputFlow> flow, std::shared_ptr<ReaderWake> wake) {
    pthread_setname_np(pthread_self(), "kelo-pty-reader");
    std::array<std::uint8_t, kChunk> buf;
    while (!wake->stopping()) {
        if (flow && flow->behind()) {
            pollfd resume{wake->fd(), POLLIN, 0};
            poll(&resume, 1, kBehindRecheckMs);
            wake->drain();
            continue;
        }
        pollfd fds[2] = {{terminal.get(), POLLIN, 0}, {wake->fd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) {
            wake->drain();
            continue;
        }
        const ssize_t n = ::read(terminal.get(), buf.data(), buf.size());
        if (n > 0) {
            sink->output(std::span(buf.data(), static_cast<std::size_t>(n)));
            continue;
        }
        // A signal that interrupts the read is no end of the terminal, nor is
        // nothing to read after all (the master is non-blocking).
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;  // end of input, or EIO once every slave side has closed
    }
    sink->closed(std::nullopt);
}

}  // namespace kelo_pty::detail
