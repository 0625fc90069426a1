#include "io_loop.hpp"

#include "owned_threads.hpp"

#include <libssh/server.h>  // ssh_send_keepalive; it works on client sessions too

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

namespace kelo_ssh::detail {

namespace {

using Clock = std::chrono::steady_clock;

// How long a disconnect waits for the server to take what is still queued.
constexpr std::chrono::seconds kFlushLimit{2};

// Further polls of one turn while the socket still has bytes: libssh reads it
// in small pieces, one per poll, and a fast sender would otherwise wait a
// whole turn of every actor for each piece.
constexpr int kDrainPolls = 64;

// Bulk pieces: at their pace, the bytes the socket takes in kPieceTime,
// measured over kPacePeriod, within [kLeastPiece, kMostPiece]. The socket
// reports room for writing only while it holds less than half a piece
// unsent, so a large send buffer hides no queue from drained(): a keystroke
// goes out behind about 40 ms of the link's time, or 24 KiB on a slow link.
// A fast link still has the next piece written before the last one has gone.
constexpr auto kPieceTime = std::chrono::milliseconds(25);
constexpr auto kPacePeriod = std::chrono::milliseconds(100);
constexpr std::size_t kLeastPiece = 16 * 1024;
constexpr std::size_t kMostPiece = 1024 * 1024;

void drain(int fd) {
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) > 0) {
    }
}

}  // namespace

// ---- Mailbox

Mailbox::Mailbox() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Mailbox::~Mailbox() {
    if (fd_ >= 0) ::close(fd_);
}

bool Mailbox::post(Job job) {
    {
        std::lock_guard lock(mu_);
        if (closed_) return false;
        jobs_.push_back(std::move(job));
    }
    wake();
    return true;
}

void Mailbox::wake() {
    if (pending_.exchange(true)) return;  // rung already, not yet taken by the loop
    std::uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Mailbox::clear_wake() {
    drain(fd_);
    pending_ = false;
}

std::deque<Job> Mailbox::take() {
    std::lock_guard lock(mu_);
    return std::exchange(jobs_, {});
}

std::deque<Job> Mailbox::close(ConnectError why) {
    std::lock_guard lock(mu_);
    closed_ = std::move(why);
    return std::exchange(jobs_, {});
}

std::optional<ConnectError> Mailbox::end_reason() const {
    std::lock_guard lock(mu_);
    return closed_;
}

// ---- ConnectionLink

ConnectionLink::~ConnectionLink() {
    mailbox_->post([](IoLoop& loop) { loop.handles_gone(); });
}

ConnectError ConnectionLink::closed_error() const {
    return mailbox_->end_reason().value_or(ConnectError::closed());
}

// ---- IoLoop

IoLoop::IoLoop(SessionSocket session, const ConnectOptions& options, std::shared_ptr<Mailbox> mailbox)
    : session_(std::move(session)),
      options_(options),
      mailbox_(std::move(mailbox)),
      keepalive_(options.keepalive_max_missed),
      bulk_piece_(kLeastPiece) {}

void IoLoop::start(SessionSocket session, const ConnectOptions& options, std::shared_ptr<Mailbox> mailbox) {
    std::shared_ptr<IoLoop> loop(new IoLoop(std::move(session), options, std::move(mailbox)));
    // At exit a loop still running is asked to stop: it disconnects, within
    // twice kFlushLimit.
    start_owned_thread([loop = std::move(loop)](std::stop_token stop) mutable {
        loop->run(std::move(stop));
        loop.reset();  // the session goes on this thread, before it counts as ended
    });
}

void IoLoop::add(std::unique_ptr<Actor> actor) {
    actors_.push_back(std::move(actor));
}

void IoLoop::watch(int fd, short events, short* ready, Bell& bell) {
    std::erase_if(watched_, [fd](const Watched& w) { return w.fd == fd; });
    if (events != 0) watched_.push_back({fd, events, ready, &bell});
}

void IoLoop::go_live() {
    if (live_ || !alive_) return;
    live_ = true;
    ssh_set_counters(session(), &stream_counter_, &packet_counter_);
    ssh_set_blocking(session(), 0);
    event_.reset(ssh_event_new());
    ssh_event_add_session(event_.get(), session());
    next_probe_ = Clock::now() + options_.keepalive_interval;
    hold_unsent_below(bulk_piece_ / 2);
}

bool IoLoop::drained() const {
    return (ssh_get_poll_flags(session()) & SSH_WRITE_PENDING) == 0;
}

std::size_t IoLoop::bulk_piece() {
    auto now = Clock::now();
    auto period = now - pace_since_;
    if (period >= kPacePeriod) {
        double taken = static_cast<double>(stream_counter_.out_bytes - pace_bytes_);
        double piece = taken * (std::chrono::duration<double>(kPieceTime) / period);
        auto before = bulk_piece_;
        bulk_piece_ = static_cast<std::size_t>(
            std::clamp(piece, static_cast<double>(kLeastPiece), static_cast<double>(kMostPiece)));
        if (bulk_piece_ != before) hold_unsent_below(bulk_piece_ / 2);
        pace_since_ = now;
        pace_bytes_ = stream_counter_.out_bytes;
    }
    return bulk_piece_;
}

void IoLoop::hold_unsent_below(std::size_t bytes) {
    int low = static_cast<int>(bytes);
    // A failure is harmless: the socket then only hides more of the queue.
    ::setsockopt(ssh_get_fd(session()), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &low, sizeof low);
}

bool IoLoop::poll_round(int timeout_ms) {
    pollfds_.clear();
    pollfds_.push_back({mailbox_->fd(), POLLIN, 0});
    // libssh asks for POLLOUT while it has output queued (and once after
    // each write, to learn that the next one will not block).
    short wanted = POLLIN;
    if (!drained()) wanted |= POLLOUT;
    pollfds_.push_back({ssh_get_fd(session()), wanted, 0});
    for (const auto& w : watched_) pollfds_.push_back({w.fd, w.events, 0});
    int n = ::poll(pollfds_.data(), pollfds_.size(), timeout_ms);
    if (n < 0) return errno == EINTR;
    if (pollfds_[0].revents != 0) mailbox_->clear_wake();
    // Watches are added and removed only by steps, so they still match.
    for (std::size_t i = 0; i < watched_.size(); ++i) {
        short revents = pollfds_[i + 2].revents;
        if (revents == 0) continue;
        *watched_[i].ready = static_cast<short>(*watched_[i].ready | revents);
        watched_[i].bell->mark();
    }
    if (pollfds_[1].revents == 0) return true;
    return ssh_event_dopoll(event_.get(), 0) != SSH_ERROR && drain_socket();
}

void IoLoop::wait_mailbox(int timeout_ms) {
    pollfd pfd{mailbox_->fd(), POLLIN, 0};
    if (::poll(&pfd, 1, timeout_ms) > 0) mailbox_->clear_wake();
}

void IoLoop::disconnect_with(ConnectError why) {
    if (!alive_) return;
    for (auto& actor : actors_) actor->drop_channel();
    if (event_) ssh_event_remove_session(event_.get(), session());
    // Reason 11 (by application). libssh words the description itself and
    // sends no language tag; there is no public way to change either.
    session_.disconnect(kFlushLimit);
    end(std::move(why));
}

void IoLoop::fail(ConnectError why) {
    if (!alive_) return;
    failure_ = why;
    disconnect_with(std::move(why));
}

void IoLoop::end(ConnectError why) {
    if (!alive_) return;
    alive_ = false;
    end_reason_ = std::move(why);
    mailbox_->mark_ended();
}

int IoLoop::poll_timeout_ms() const {
    if (step_again_ || room_for_bulk()) return 0;
    auto now = Clock::now();
    auto wait = std::chrono::milliseconds(60'000);
    if (live_ && alive_)
        wait = std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(next_probe_ - now));
    for (const auto& actor : actors_) {
        if (actor->bell().marked()) return 0;
        if (auto again = actor->poll_again()) wait = std::min(wait, *again);
    }
    return static_cast<int>(wait.count());
}

void IoLoop::run_jobs() {
    for (auto& job : mailbox_->take()) job(*this);
}

void IoLoop::tell_lost() {
    lost_told_ = true;
    for (auto& actor : actors_) actor->lost(*this);
    actors_.clear();
}

void IoLoop::step_actors(bool all) {
    if (!alive_ && !lost_told_) tell_lost();
    // An actor may add another one or end the connection while stepping; a
    // step may also handle packets of other actors' channels, after those
    // have stepped in this round.
    auto packets_before = packet_counter_.in_packets;
    for (std::size_t i = 0; i < actors_.size();) {
        if (!alive_ && !lost_told_) break;
        Actor& actor = *actors_[i];
        bool marked = actor.bell().take();
        auto again = actor.poll_again();
        if (!all && !marked && !(again && again->count() <= 0)) {
            ++i;
        } else if (actor.step(*this)) {
            ++i;
        } else {
            actors_.erase(actors_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    step_again_ = packet_counter_.in_packets != packets_before;
    if (!alive_ && !lost_told_) step_actors(true);
}

void IoLoop::keepalive_tick() {
    if (Clock::now() < next_probe_) return;
    next_probe_ = Clock::now() + options_.keepalive_interval;
    if (keepalive_.silent_before_probe(packet_counter_.in_packets)) {
        fail(ConnectError::network("tiempo de espera agotado"));
        return;
    }
    // libssh keeps one global request in flight: a call made while the reply to
    // the previous probe is still unread only collects that reply, so probe
    // again when nothing went out.
    auto sent_before = packet_counter_.out_packets;
    ssh_send_keepalive(session());
    if (packet_counter_.out_packets == sent_before) ssh_send_keepalive(session());
}

bool IoLoop::usable() const {
    // libssh gives up on a session whose server broke the protocol (a packet
    // longer than it accepts, say) without failing the poll or closing the
    // socket: nothing more would ever arrive.
    return ssh_is_connected(session()) != 0 && (ssh_get_status(session()) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

bool IoLoop::drain_socket() {
    for (int i = 0; i < kDrainPolls; ++i) {
        auto before = stream_counter_.in_bytes;
        if (ssh_event_dopoll(event_.get(), 0) == SSH_ERROR) return false;
        if (stream_counter_.in_bytes == before) break;
    }
    return true;
}

void IoLoop::run(std::stop_token stop) {
    // Asked to stop (the process exits) or cancelled (the application ends):
    // the mailbox's wake-up ends the wait.
    std::stop_callback on_stop(stop, [this] { mailbox_->wake(); });
    std::stop_callback on_cancel(options_.cancel, [this] { mailbox_->wake(); });
    while (true) {
        auto packets_before = packet_counter_.in_packets;
        bool stepped_all = step_again_;
        if (live_ && alive_) {
            // A socket at its end, reset or failing makes libssh fail the
            // poll round at once, idle or not.
            int timeout = poll_timeout_ms();
            if (!usable() || !poll_round(timeout) || !usable()) fail(ConnectError::from(session()));
        } else {
            wait_mailbox(poll_timeout_ms());
        }
        if (stop.stop_requested() || options_.cancel.stop_requested()) disconnect();
        run_jobs();
        if (live_ && alive_) keepalive_tick();
        bool room = room_for_bulk();
        if (room) bulk_waiting_ = false;
        step_actors(stepped_all || room || packet_counter_.in_packets != packets_before);
        if (actors_.empty() && (handles_gone_ || !alive_)) break;
    }
    // Every handle went without a disconnect: the server is told all the same.
    if (alive_) disconnect();
    for (auto& job : mailbox_->close(end_reason_.value_or(ConnectError::closed())))
        job(*this);
}

}  // namespace kelo_ssh::detail
