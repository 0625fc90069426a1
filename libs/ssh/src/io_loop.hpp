#pragma once
// The I/O thread of one connection. It owns the libssh session after the
// handshake and makes every call on it: jobs posted by other threads, the
// actors (shells, remote commands) that live on the connection, and the
// keepalive.
//
// The loop owns its waiting: one poll of its own over the mailbox's wake-up,
// the session's socket (for writing too while libssh has output queued; the
// socket never blocks) and the actors' descriptors. libssh's own polls, made
// inside a channel call, see the session's socket only, so they can take no
// wake-up and no actor's readiness. Other threads reach an actor through its
// Inbox, whose push marks the actor ready and wakes the loop.
//
// Bulk bytes (file transfers, tunnels) are written only while the session's
// output has drained, a piece at a time, so that on a slow link a keystroke
// or a keepalive queues behind little; interactive writes never wait.

#include "kelo/ssh/connect_error.hpp"
#include "kelo/ssh/handles.hpp"
#include "kelo/ssh/target.hpp"

#include "inbox.hpp"
#include "keepalive_watch.hpp"
#include "session_socket.hpp"
#include "shutdown_on_stop.hpp"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace kelo_ssh::detail {

// Something that lives on the connection's thread for a while: a shell, a
// remote command. The loop steps it when its bell is marked, when its own
// time has come (`poll_again`) and after a round that handled packets.
class Actor {
public:
    explicit Actor(std::shared_ptr<Bell> bell = std::make_shared<Bell>()) : bell_(std::move(bell)) {}
    virtual ~Actor() = default;
    Bell& bell() const { return *bell_; }
    // Does whatever can be done now; false when the actor has finished.
    virtual bool step(IoLoop& loop) = 0;
    // The connection has ended; the actor finishes (it is dropped right after).
    virtual void lost(IoLoop& loop) = 0;
    // Releases every libssh channel the actor holds; called before the session
    // is disconnected (which frees whatever channels are left).
    virtual void drop_channel() = 0;
    // How soon the actor wants another step without any event (none: no need).
    virtual std::optional<std::chrono::milliseconds> poll_again() const { return std::nullopt; }

private:
    std::shared_ptr<Bell> bell_;
};

class IoLoop {
public:
    // Takes over a connected, authenticated-or-not session in blocking mode and
    // starts its thread. Jobs posted to `mailbox` run there in order. The
    // thread is joined when it has ended, at the latest when the process
    // exits, which first makes it disconnect.
    static void start(SessionSocket session, const ConnectOptions& options, std::shared_ptr<Mailbox> mailbox);

    ssh_session session() const { return session_.get(); }
    bool alive() const { return alive_; }
    // Why the connection ended when it failed (the server went away or
    // stopped answering); none while it lives or after a disconnect.
    const std::optional<ConnectError>& failure() const { return failure_; }
    void add(std::unique_ptr<Actor> actor);
    // Polls a file descriptor of an actor for `events` from now on (0: not
    // at all). What poll reports is added to `*ready` and marks `bell` (both
    // must outlive the watch); the actors do the I/O.
    void watch(int fd, short events, short* ready, Bell& bell);
    // Whether bulk bytes may be written now: libssh holds nothing unsent and
    // the socket has room again since the last write (it then holds less
    // than half a bulk piece unsent).
    bool drained() const;
    // Whether a bulk writer may write now (the output has drained); when it
    // may not, every actor is stepped again once the output has drained.
    bool may_write_bulk() {
        if (drained()) return true;
        bulk_waiting_ = true;
        return false;
    }
    // The most bulk bytes to write while drained: what the socket takes in a
    // short while at its recent pace, within bounds. A slow link gets small
    // pieces, so little queues in front of the next keystroke; a fast one
    // large pieces, which cost fewer calls.
    std::size_t bulk_piece();
    // Sends the disconnect message; the connection has ended afterwards.
    void disconnect() { disconnect_with(ConnectError::closed()); }
    // Every handle of the connection is gone.
    void handles_gone() { handles_gone_ = true; }
    // Switches the session to non-blocking mode and starts the keepalive: from
    // now on the loop polls.
    void go_live();
    // Runs `work` with the session in blocking mode (set-up steps that wait
    // for replies), then returns to non-blocking mode. The connection's cancel
    // cuts the socket short meanwhile: the loop cannot look at its mailbox.
    template <typename F>
    auto blocking(F&& work) {
        struct Restore {
            IoLoop* loop;
            ~Restore() { if (loop->live_) ssh_set_blocking(loop->session(), 0); }
        } restore{this};
        ShutdownOnStop cut(ssh_get_fd(session()), options_.cancel);
        ssh_set_blocking(session(), 1);
        return work();
    }

private:
    IoLoop(SessionSocket session, const ConnectOptions& options, std::shared_ptr<Mailbox> mailbox);
    void run(std::stop_token stop);
    void run_jobs();
    // Steps the ready actors, every one when `all`.
    void step_actors(bool all);
    void tell_lost();
    void keepalive_tick();
    // Polls again without waiting while the server's bytes keep coming, a
    // bounded number of times. False when the session failed.
    bool drain_socket();
    // One poll round of the loop itself, the draining polls included. False
    // when the session failed.
    bool poll_round(int timeout_ms);
    // Before the connection is live: waits for the mailbox only.
    void wait_mailbox(int timeout_ms);
    // False once the session has failed, whether or not a poll said so.
    bool usable() const;
    void disconnect_with(ConnectError why);
    void end(ConnectError why);
    void fail(ConnectError why);
    int poll_timeout_ms() const;
    // Has the socket report room for writing only while it holds less than
    // `bytes` unsent.
    void hold_unsent_below(std::size_t bytes);
    // A bulk writer waits and the output has drained.
    bool room_for_bulk() const { return bulk_waiting_ && live_ && alive_ && drained(); }

    SessionSocket session_;
    ConnectOptions options_;
    std::shared_ptr<Mailbox> mailbox_;
    EventPtr event_;
    std::vector<std::unique_ptr<Actor>> actors_;
    bool alive_ = true;
    bool live_ = false;
    bool handles_gone_ = false;
    bool lost_told_ = false;
    // Stepping handled packets (for any channel): step again without waiting.
    bool step_again_ = false;
    bool bulk_waiting_ = false;
    struct Watched {
        int fd;
        short events;
        short* ready;
        Bell* bell;
    };
    std::vector<Watched> watched_;
    std::vector<pollfd> pollfds_;  // reused by every round
    std::optional<ConnectError> end_reason_;
    std::optional<ConnectError> failure_;

    // Keepalive: the raw packet counters tell whether anything came in
    // since the last probe.
    ssh_counter_struct stream_counter_{};
    ssh_counter_struct packet_counter_{};
    KeepaliveWatch keepalive_;
    std::chrono::steady_clock::time_point next_probe_{};

    // The bulk piece from the socket's pace over the last whole period.
    std::size_t bulk_piece_;
    std::chrono::steady_clock::time_point pace_since_{};
    std::uint64_t pace_bytes_ = 0;
};

// What a Connection handle holds; the last one to go tells the loop.
class ConnectionLink {
public:
    explicit ConnectionLink(std::shared_ptr<Mailbox> mailbox) : mailbox_(std::move(mailbox)) {}
    ~ConnectionLink();
    ConnectionLink(const ConnectionLink&) = delete;
    ConnectionLink& operator=(const ConnectionLink&) = delete;

    const std::shared_ptr<Mailbox>& mailbox() const { return mailbox_; }
    // The error to report when the loop has already ended.
    ConnectError closed_error() const;

private:
    std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace kelo_ssh::detail
