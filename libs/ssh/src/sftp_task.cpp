// The task of one SFTP client on the connection's I/O thread: writes the
// queued requests to the channel as far as the server's window and the
// session's output allow (they are bulk bytes), cuts the incoming bytes into
// replies and hands each to the caller waiting for its id. A request the
// server leaves unanswered for too long fails on its own; when part of a
// reply is still missing then, the stream can never be read again and the
// session ends with that reason.

#include "kelo/ssh/sftp.hpp"
#include "sftp_client_core.hpp"
#include "tasks.hpp"

#include <chrono>
#include <deque>
#include <unordered_map>

namespace kelo_ssh::sftp::detail {

using kelo_ssh::detail::IoLoop;

namespace {

constexpr const char* kClosedText = "la sesión SFTP está cerrada";
constexpr const char* kLostText = "se perdió la conexión SSH";

using Clock = std::chrono::steady_clock;

class SftpTask final : public kelo_ssh::detail::ChannelActor {
public:
    explicit SftpTask(std::shared_ptr<ClientCore> core) : ChannelActor(core->bell()), core_(std::move(core)) {
        callbacks_.channel_data_function = on_data;
        callbacks_.channel_eof_function = on_eof;
        callbacks_.channel_close_function = on_close;
        queue(wire::init());
    }

    // Blocking mode. A refused subsystem is the server's answer, not a
    // failure of the connection.
    std::expected<void, ConnectError> begin(ssh_session session) {
        if (auto opened = open(session); !opened) return opened;
        if (ssh_channel_request_subsystem(channel(), "sftp") != SSH_OK) {
            if (ssh_get_error_code(session) == SSH_REQUEST_DENIED)
                return std::unexpected(files_err(kNotOffered, ClientError{"el servidor rechazó el subsistema sftp"}));
            return std::unexpected(ConnectError::from(session));
        }
        core_->set_send_window(ssh_channel_window_size(channel()));
        return {};
    }

    bool step(IoLoop& loop) override {
        auto taken = core_->take();
        auto now = Clock::now();
        for (auto& request : taken.requests) {
            if (request.answer) {
                waiting_.emplace(request.id, std::move(request.answer));
                deadlines_.push_back({now + core_->times().reply, request.id});
            }
            queue(std::move(request.bytes));
        }
        expire(now);
        if (taken.close) return finish(ClientError{kClosedText});
        if (broken_) return finish(*broken_);
        // A write that fails because the connection has gone says so.
        if (!flush(loop)) {
            bool connected = loop.alive() && ssh_is_connected(loop.session());
            return finish(ClientError{connected ? "no se pudo escribir en el canal SFTP" : kLostText});
        }
        if (remote_ended_) return finish(ClientError{"el servidor cerró el canal SFTP"});
        widen_window();
        return true;
    }

    void lost(IoLoop&) override { finish(ClientError{kLostText}); }

    std::optional<std::chrono::milliseconds> poll_again() const override {
        if (deadlines_.empty()) return std::nullopt;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadlines_.front().at - Clock::now());
        return std::max(left, std::chrono::milliseconds(0));
    }

private:
    static SftpTask& self(void* userdata) { return static_cast<SftpTask&>(*static_cast<ChannelActor*>(userdata)); }

    static int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* userdata) {
        auto& task = self(userdata);
        task.consumed(len);
        if (!is_stderr && !task.broken_) task.receive({static_cast<const std::uint8_t*>(data), len});
        return static_cast<int>(len);
    }
    static void on_eof(ssh_session, ssh_channel, void* userdata) { self(userdata).remote_ended_ = true; }
    static void on_close(ssh_session, ssh_channel, void* userdata) { self(userdata).remote_ended_ = true; }

    // Every byte is taken by `on_data`, so the read that tops the window up
    // finds nothing.
    void widen_window() {
        if (top_up_window(window_.get()) == SSH_ERROR) broken_ = ClientError{"no se pudo leer del canal SFTP"};
    }

    // Requests are sent in order with one time limit, so the oldest still
    // waiting is the first to run out. Entries of answered ids are dropped on
    // the way.
    void expire(Clock::time_point now) {
        while (!deadlines_.empty()) {
            auto [at, id] = deadlines_.front();
            auto it = waiting_.find(id);
            if (it != waiting_.end()) {
                if (at > now) return;
                auto why = timed_out(core_->times().reply);
                it->second->set_value(std::unexpected(why));
                waiting_.erase(it);
                if (framer_.partial()) broken_ = why;
            }
            deadlines_.pop_front();
        }
    }

    void queue(wire::Bytes bytes) {
        if (out_.empty()) {
            out_ = std::move(bytes);
            written_ = 0;
            return;
        }
        // Several busy callers may keep the buffer from ever running empty.
        if (written_ >= out_.size() / 2) {
            out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(written_));
            written_ = 0;
        }
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }

    // Writes what the server's window and the session's output take. False
    // on failure.
    bool flush(IoLoop& loop) {
        if (!write_bulk(loop, std::as_bytes(std::span(out_)), written_)) return false;
        if (written_ < out_.size()) return true;
        out_.clear();
        written_ = 0;
        return true;
    }

    void receive(std::span<const std::uint8_t> bytes) {
        framer_.append(bytes);
        while (!broken_) {
            auto packet = framer_.next();
            if (!packet) {
                broken_ = ClientError{packet.error()};
            } else if (!*packet) {
                return;
            } else if (!started_) {
                start(**packet);
            } else {
                deliver(std::move(**packet));
            }
        }
    }

    void start(const wire::Bytes& packet) {
        auto version = wire::decode_version(packet);
        if (!version) {
            broken_ = ClientError{version.error()};
        } else if (version->version < wire::kProtocolVersion) {
            broken_ = ClientError{"versión de SFTP no admitida: " + std::to_string(version->version)};
        } else {
            started_ = true;
            core_->extensions() = std::move(version->extensions);
            core_->started().set_value({});
        }
    }

    // A reply for an id nobody waits for (a handle closed on drop) is dropped.
    void deliver(wire::Bytes packet) {
        auto id = wire::reply_id(packet);
        if (!id) {
            broken_ = ClientError{wire::kMalformed};
            return;
        }
        auto it = waiting_.find(*id);
        if (it == waiting_.end()) return;
        auto answer = std::move(it->second);
        waiting_.erase(it);
        answer->set_value(std::move(packet));
    }

    // Ends the session: everyone still waiting, and the initialisation when
    // it has not been answered, learn why.
    bool finish(const ClientError& why) {
        if (finished_) return false;
        finished_ = true;
        if (!started_) core_->started().set_value(std::unexpected(why));
        for (auto& [id, answer] : waiting_) answer->set_value(std::unexpected(why));
        waiting_.clear();
        deadlines_.clear();
        if (channel() && !ssh_channel_is_closed(channel())) ssh_channel_close(channel());
        drop_channel();
        core_->end(why);
        return false;
    }

    std::shared_ptr<ClientCore> core_;
    std::unordered_map<std::uint32_t, AnswerPromise> waiting_;
    struct Deadline {
        Clock::time_point at;
        std::uint32_t id;
    };
    std::deque<Deadline> deadlines_;  // in the order the requests were taken
    wire::Framer framer_;
    wire::Bytes out_;  // requests not yet written: out_[written_, end)
    std::size_t written_ = 0;
    std::optional<ClientError> broken_;
    std::unique_ptr<std::uint8_t[]> window_{new std::uint8_t[kReceiveWindow]};  // room for that read
    bool started_ = false;
    bool remote_ended_ = false;
    bool finished_ = false;
};

}  // namespace

ClientError timed_out(std::chrono::milliseconds limit) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return {"tiempo de espera agotado: el servidor no respondió en " +
            (seconds > 0 ? std::to_string(seconds) + " s" : std::to_string(limit.count()) + " ms")};
}

std::expected<void, ConnectError> start_sftp(IoLoop& loop, std::shared_ptr<ClientCore> core) {
    auto task = std::make_unique<SftpTask>(std::move(core));
    auto begun = loop.blocking([&] { return task->begin(loop.session()); });
    if (!begun) return begun;
    loop.add(std::move(task));
    return {};
}

}  // namespace kelo_ssh::sftp::detail
