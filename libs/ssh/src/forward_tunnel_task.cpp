// One tunnel of a local forward: a direct-tcpip channel to the destination
// and the accepted client's socket, copied both ways on the connection's
// thread. Each direction moves only as fast as its receiver takes: the client
// is read no faster than the channel's window allows and the session's
// output drains (its bytes are bulk), and what the client cannot take yet
// stays in the channel, whose window then stays closed. An
// end of stream on one side becomes end-of-file / a write shutdown on the
// other.

#include "forward_tasks.hpp"
#include "tasks.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>

namespace kelo_ssh::detail {

namespace {

// One buffer each way. With 8 KiB every client read became one packet and
// one socket flush of its own, and uploads ran at under half the speed of
// OpenSSH's client; 64 KiB fills two maximum-size packets per flush.
constexpr std::size_t kBufferSize = 64 * 1024;

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

// One direction of the tunnel: open while bytes flow, draining once its
// source has ended but bytes are still on the way to its receiver, closed
// once the end has been passed on.
enum class Half { open, draining, closed };

class TunnelTask final : public ChannelActor {
public:
    TunnelTask(IoLoop& loop, UniqueFd client, forward::SocketAddress peer, std::shared_ptr<const Destination> destination)
        : client_(std::move(client)), watch_(loop, client_.get(), bell()), peer_(std::move(peer)),
          destination_(std::move(destination)) {
        callbacks_.channel_data_function = on_data;
    }

    bool begin(ssh_session session) { return create(session); }

    bool step(IoLoop& loop) override {
        if (opening_) {
            int rc = ssh_channel_open_forward(channel(), destination_->host.c_str(), destination_->port,
                                              peer_.ip.c_str(), peer_.port);
            if (rc == SSH_AGAIN) return true;  // the reply comes as a packet, which wakes the loop
            if (rc != SSH_OK) return false;    // refused or the connection is gone: the client is closed
            opening_ = false;
        }
        if (failed_ || !to_client() || !to_channel(loop) || !widen_window()) return false;
        bool delivered = !held_ && waiting() == 0;
        if (up_ == Half::closed && down_ == Half::closed) return false;
        if (delivered && ssh_channel_is_closed(channel())) return false;
        short events = 0;
        // Until the session's output has drained, the loop steps us once it has.
        if (up_ == Half::open && ssh_channel_window_size(channel()) > 0 && loop.may_write_bulk()) events |= POLLIN;
        if (!delivered) events |= POLLOUT;
        watch_.set(events);
        return true;
    }

    void lost(IoLoop&) override {}

private:
    static TunnelTask& self(void* userdata) { return static_cast<TunnelTask&>(*static_cast<ChannelActor*>(userdata)); }

    // Channel data goes straight to the client while nothing is waiting
    // before it; what the client does not take stays in the channel.
    static int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int /*is_stderr*/, void* userdata) {
        auto& task = self(userdata);
        if (task.held_ || task.waiting() > 0 || task.failed_) {
            task.held_ = true;
            return 0;
        }
        ssize_t n = ::send(task.client_.get(), data, len, MSG_NOSIGNAL);
        if (n > 0) task.consumed(static_cast<std::size_t>(n));
        if (n < 0) {
            if (would_block()) {
                task.held_ = true;
            } else {
                task.failed_ = true;
            }
            return 0;
        }
        if (static_cast<uint32_t>(n) < len) task.held_ = true;
        return static_cast<int>(n);
    }

    std::size_t waiting() const { return down_to_ - down_from_; }

    // Hands the client what waits for it; once all has gone, passes on the
    // channel's end-of-file. False on failure.
    bool to_client() {
        // Something waiting means the client took no more: go on once it can.
        if (!(held_ || waiting() > 0) || !watch_.take(POLLOUT)) return eof_to_client();
        while (held_ || waiting() > 0) {
            if (waiting() > 0) {
                ssize_t n = ::send(client_.get(), buffer_down_.get() + down_from_, waiting(), MSG_NOSIGNAL);
                if (n < 0) return would_block();
                down_from_ += static_cast<std::size_t>(n);
                if (waiting() > 0) return true;
            }
            // A read that does not wait; it also reopens the window.
            down_from_ = down_to_ = 0;
            int n = ssh_channel_read_nonblocking(channel(), buffer_down_.get(), kBufferSize, 0);
            if (n == SSH_ERROR) return false;
            if (n <= 0) {
                held_ = false;
                break;
            }
            down_to_ = static_cast<std::size_t>(n);
            consumed(down_to_);
        }
        return eof_to_client();
    }

    bool eof_to_client() {
        if (down_ == Half::open && ssh_channel_is_eof(channel())) down_ = Half::draining;
        if (down_ == Half::draining && !held_ && waiting() == 0) {
            ::shutdown(client_.get(), SHUT_WR);
            down_ = Half::closed;
        }
        return true;
    }

    // Tops up the window only while nothing waits for the client: the bytes
    // the read finds (the part of packets arriving meanwhile that the client
    // did not take) are the next ones for the client, and wait in the
    // buffer. False on failure.
    bool widen_window() {
        if (held_ || waiting() > 0) return true;
        int n = top_up_window(buffer_down_.get());
        if (n == SSH_ERROR) return false;
        down_from_ = 0;
        down_to_ = n > 0 ? static_cast<std::size_t>(n) : 0;
        return true;
    }

    // Sends what the client wrote, as much as the channel's window takes and
    // one bulk piece once the session's output has drained; on the client's
    // end of stream, sends end-of-file. False on failure.
    bool to_channel(IoLoop& loop) {
        if (!watch_.take(POLLIN) || !loop.may_write_bulk()) return true;
        for (std::size_t piece = loop.bulk_piece(); up_ == Half::open && piece > 0;) {
            std::size_t room =
                std::min({static_cast<std::size_t>(ssh_channel_window_size(channel())), kBufferSize, piece});
            if (room == 0) return true;
            ssize_t n = ::recv(client_.get(), buffer_up_.data(), room, 0);
            if (n < 0) return would_block();
            if (n == 0) {
                up_ = Half::closed;  // nothing is kept back on the way up
                return ssh_channel_send_eof(channel()) != SSH_ERROR;
            }
            // Never more than the window: written at once.
            if (ssh_channel_write(channel(), buffer_up_.data(), static_cast<uint32_t>(n)) != n) return false;
            piece -= static_cast<std::size_t>(n);
        }
        return true;
    }

    UniqueFd client_;
    Watch watch_;  // declared after the socket: stops polling before it closes
    forward::SocketAddress peer_;
    std::shared_ptr<const Destination> destination_;
    std::array<char, kBufferSize> buffer_up_{};
    // As large as the window, since a read that widens it may find that
    // much; only the part a read has filled is ever touched.
    std::unique_ptr<char[]> buffer_down_{new char[kReceiveWindow]};
    // buffer_down_[down_from_, down_to_): read from the channel, not yet taken by the client
    std::size_t down_from_ = 0;
    std::size_t down_to_ = 0;
    Half up_ = Half::open;    // client to channel
    Half down_ = Half::open;  // channel to client
    bool opening_ = true;
    bool held_ = false;    // the channel may hold data the client could not take
    bool failed_ = false;  // writing to the client failed
};

}  // namespace

void start_tunnel(IoLoop& loop, UniqueFd client, forward::SocketAddress peer,
                  std::shared_ptr<const Destination> destination) {
    auto task = std::make_unique<TunnelTask>(loop, std::move(client), std::move(peer), std::move(destination));
    if (!task->begin(loop.session())) return;
    loop.add(std::move(task));
}

}  // namespace kelo_ssh::detail
