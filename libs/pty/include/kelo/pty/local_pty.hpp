#pragma once
// A local terminal: the user's shell on a pseudo-terminal of this machine.
// A thread named "kelo-pty-reader" hands everything the shell prints to the
// sink, in chunks of at most 16384 bytes, and then reports the end once, with
// no reason.

#include <cstdint>
#include <memory>
#include <string_view>

#include "kelo/core/error.hpp"
#include "kelo/core/session_sink.hpp"
#include "kelo/pty/output_flow.hpp"

namespace kelo_pty {

class LocalPty {
public:
    // Starts the user's login shell in their home directory on a terminal of
    // cols x rows, with TERM=xterm-256color, COLORTERM=truecolor and
    // TERM_PROGRAM=Kelo. With a flow, output is read only while the flow is
    // not behind. Fails with the context "abriendo el PTY" or "lanzando la
    // shell"; a failed spawn leaves nothing running and calls no sink.
    static kelo_core::Result<std::unique_ptr<LocalPty>> spawn(std::uint16_t cols, std::uint16_t rows,
                                                              std::shared_ptr<kelo_core::SessionSink> sink,
                                                              std::shared_ptr<OutputFlow> flow = nullptr);

    // Passes the bytes to the shell unchanged. Blocks while the terminal takes
    // no more input (the program in it reads none): call it without holding
    // locks that others need. Gives up with an error once the terminal is
    // full and has hung up or been closed.
    kelo_core::Result<void> write(std::string_view bytes);
    kelo_core::Result<void> resize(std::uint16_t cols, std::uint16_t rows);
    // Hangs up the shell and the program in the foreground and takes the
    // terminal away: the reader stops and reports the end, later writes and
    // resizes fail. Waits for nothing but a write in progress (briefly);
    // never fails; a second call does nothing.
    void close();

    // Closes, joins the reader (unless this is the reader's own thread,
    // inside the sink's `closed`) and reaps the shell, killing its process
    // group if the hang-up did not end it.
    ~LocalPty();
    LocalPty(const LocalPty&) = delete;
    LocalPty& operator=(const LocalPty&) = delete;

private:
    struct State;
    explicit LocalPty(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace kelo_pty
