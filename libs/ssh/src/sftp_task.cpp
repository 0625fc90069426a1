// The task of one SFTP client on the connection's I/O thread: writes the
// queued requests to the channel as far as the server's window and the
// session's output allow (they are bulk bytes), cuts the incoming bytes into
// replies and hands each to the caller waiting for its id. Requests wait in
// a queue of their own until the output takes them, so that one given up
// before it went is dropped there.
//
// The time limit measures the server, not our queue: the session ends when
// the server holds requests of ours and nothing at all has come from it for
// the limit. A request still queued here, or on a slow link while replies
// keep coming, never runs out of time. A reply to an id never sent means the
// stream cannot be trusted: the session ends at once.

#include "kelo/ssh/sftp.hpp"
#include "sftp_client_core.hpp"
#include "tasks.hpp"

#include <chrono>
#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace kelo_ssh::sftp::detail {

using kelo_ssh::detail::IoLoop;

namespace {

constexpr const char* kClosedText = "la sesión SFTP está cerrada";
constexpr const char* kLostText = "se perdió la conexión SSH";
constexpr const char* kDroppedText = "la petición se descartó sin enviarse";

using Clock = std::chrono::steady_clock;

class SftpTask final : public kelo_ssh::detail::ChannelActor {
public:
    explicit SftpTask(std::shared_ptr<ClientCore> core) : ChannelActor(core->bell()), core_(std::move(core)) {
        callbacks_.channel_data_function = on_data;
        callbacks_.channel_eof_function = on_eof;
        callbacks_.channel_close_function = on_close;
        queued_.push_back(Request{0, wire::init(), nullptr});  // its reply is read apart, by `start`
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
        for (auto& request : taken.requests) queued_.push_back(std::move(request));
        if (auto abandons = core_->abandons(); abandons != abandons_seen_) {
            abandons_seen_ = abandons;
            drop_abandoned();
        }
        if (taken.close) return finish(ClientError{kClosedText});
        if (broken_) return finish(*broken_);
        // A write that fails because the connection has gone says so.
        if (!flush(loop)) {
            bool connected = loop.alive() && ssh_is_connected(loop.session());
            return finish(ClientError{connected ? "no se pudo escribir en el canal SFTP" : kLostText});
        }
        if (remote_ended_) return finish(ClientError{"el servidor cerró el canal SFTP"});
        if (silent_too_long(Clock::now())) return finish(timed_out(core_->times().reply));
        widen_window();
        return true;
    }

    void lost(IoLoop&) override { finish(ClientError{kLostText}); }

    std::optional<std::chrono::milliseconds> poll_again() const override {
        if (!holding_) return std::nullopt;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(quiet_since_ + core_->times().reply - Clock::now());
        return std::max(left, std::chrono::milliseconds(0));
    }

private:
    // A request whose bytes are staged or sent, waiting for its reply.
    struct Waiting {
        AnswerPromise answer;
        Charge charge;
    };

    static SftpTask& self(void* userdata) { return static_cast<SftpTask&>(*static_cast<ChannelActor*>(userdata)); }

    static int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* userdata) {
        auto& task = self(userdata);
        task.consumed(len);
        task.quiet_since_ = Clock::now();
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

    // Whether the server holds a request of ours that someone waits for:
    // the oldest such request has been written out whole.
    bool server_holds() {
        while (!sent_order_.empty() && !waiting_.contains(sent_order_.front().id)) sent_order_.pop_front();
        return !sent_order_.empty() && sent_order_.front().end <= written_total_;
    }

    // The server has held requests and said nothing for the whole limit. The
    // silence counts from its last bytes, or from when it came to hold
    // requests after holding none.
    bool silent_too_long(Clock::time_point now) {
        bool holds = server_holds();
        if (holds && !holding_) quiet_since_ = now;
        holding_ = holds;
        return holding_ && now - quiet_since_ >= core_->times().reply;
    }

    // A request given up before it went: whoever waits learns so.
    static bool drop_if_abandoned(Request& r) {
        if (!r.abandoned || !r.abandoned->load()) return false;
        if (r.answer) r.answer->set_value(std::unexpected(ClientError{kDroppedText}));
        return true;
    }

    void drop_abandoned() { std::erase_if(queued_, drop_if_abandoned); }

    // Moves queued requests into the output while it holds less than the
    // loop writes in one piece; a request given up meanwhile is dropped.
    void stage(std::size_t ahead) {
        if (written_ == out_.size()) {
            out_.clear();
            written_ = 0;
        } else if (written_ >= out_.size() / 2) {
            out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(written_));
            written_ = 0;
        }
        while (!queued_.empty() && out_.size() - written_ < ahead) {
            Request r = std::move(queued_.front());
            queued_.pop_front();
            if (drop_if_abandoned(r)) continue;
            out_.insert(out_.end(), r.bytes.begin(), r.bytes.end());
            staged_total_ += r.bytes.size();
            if (r.answer) {
                waiting_.emplace(r.id, Waiting{std::move(r.answer), std::move(r.charge)});
                sent_order_.push_back({staged_total_, r.id});
            } else {
                unanswered_.insert(r.id);
            }
        }
    }

    // Writes what the server's window and the session's output take. False
    // on failure.
    bool flush(IoLoop& loop) {
        while (true) {
            stage(loop.bulk_piece());
            if (written_ == out_.size()) return true;
            std::size_t before = written_;
            if (!write_bulk(loop, std::as_bytes(std::span(out_)), written_)) return false;
            written_total_ += written_ - before;
            if (written_ < out_.size()) return true;  // held back
        }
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

    // A reply for an id nobody waits for (a handle closed on drop) is
    // dropped; one for an id never sent ends the session.
    void deliver(wire::Bytes packet) {
        auto id = wire::reply_id(packet);
        if (!id) {
            broken_ = ClientError{wire::kMalformed};
            return;
        }
        auto it = waiting_.find(*id);
        if (it == waiting_.end()) {
            if (unanswered_.erase(*id) == 0) broken_ = ClientError{kUnexpectedText};
            return;
        }
        auto waiting = std::move(it->second);
        waiting_.erase(it);
        waiting.charge.delivered();
        waiting.answer->set_value(std::move(packet));
    }

    // Ends the session: everyone still waiting or queued, and the
    // initialisation when it has not been answered, learn why.
    bool finish(const ClientError& why) {
        if (finished_) return false;
        finished_ = true;
        if (!started_) core_->started().set_value(std::unexpected(why));
        for (auto& [id, waiting] : waiting_) waiting.answer->set_value(std::unexpected(why));
        waiting_.clear();
        for (auto& r : queued_)
            if (r.answer) r.answer->set_value(std::unexpected(why));
        queued_.clear();
        if (channel() && !ssh_channel_is_closed(channel())) ssh_channel_close(channel());
        drop_channel();
        core_->end(why);
        return false;
    }

    std::shared_ptr<ClientCore> core_;
    std::deque<Request> queued_;  // taken, not yet staged
    std::unordered_map<std::uint32_t, Waiting> waiting_;
    std::unordered_set<std::uint32_t> unanswered_;  // sent with nobody waiting: their replies are dropped
    struct Sent {
        std::uint64_t end;  // where its bytes end in the stream we write
        std::uint32_t id;
    };
    std::deque<Sent> sent_order_;  // the waiting requests in the order they were staged
    std::uint64_t staged_total_ = 0;
    std::uint64_t written_total_ = 0;
    std::uint64_t abandons_seen_ = 0;
    bool holding_ = false;
    Clock::time_point quiet_since_ = Clock::now();
    wire::Framer framer_;
    wire::Bytes out_;  // staged requests not yet written: out_[written_, end)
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
