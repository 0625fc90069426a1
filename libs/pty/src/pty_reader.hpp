#pragma once
// The reader thread's loop and the way other threads wake it.

#include <atomic>
#include <memory>

#include "kelo/core/error.hpp"
#include "kelo/core/session_sink.hpp"
#include "kelo/pty/output_flow.hpp"
#include "unique_fd.hpp"

namespace kelo_pty::detail {

// An eventfd the reader waits on beside the terminal: written when a flow
// resumes and when the reader is told to stop.
class ReaderWake {
public:
    static kelo_core::Result<std::shared_ptr<ReaderWake>> create();
    explicit ReaderWake(UniqueFd fd) : fd_(std::move(fd)) {}

    void wake();
    void stop();
    bool stopping() const { return stop_.load(); }
    int fd() const { return fd_.get(); }
    void drain();

private:
    UniqueFd fd_;
    std::atomic<bool> stop_{false};
};

// Hands every chunk read from the terminal to the sink until the terminal
// ends (end of input, hang-up, a failed read) or the reader is stopped, then
// calls the sink's `closed` with no reason. While the flow is behind, the
// terminal is not read, so the program in it stops at the full terminal
// buffer.
void read_until_end(UniqueFd terminal, std::shared_ptr<kelo_core::SessionSink> sink,
                    std::shared_ptr<OutputFlow> flow, std::shared_ptr<ReaderWake> wake);

}  // namespace kelo_pty::detail
