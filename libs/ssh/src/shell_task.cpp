// The task of one interactive shell: feeds the queued input to the channel,
// hands the output to the sink (holding it back while the consumer is
// behind), and reports the end after disconnecting.

#include "input_pacing.hpp"
#include "tasks.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace kelo_ssh::detail {

namespace {

constexpr std::size_t kWriteChunk = 8192;
constexpr std::size_t kReadChunk = 64 * 1024;
// The terminal's interrupt key as typed: it overtakes the input still queued.
constexpr std::string_view kInterrupt = "\x03";
// The marks around pasted text while the program has bracketed paste on; a
// program that saw the start and never the end takes every key as pasted.
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// Whether a paste is open after `bytes`, given whether one was before them.
bool paste_open_after(bool open, std::string_view bytes) {
    const auto start = bytes.rfind(kPasteStart);
    const auto end = bytes.rfind(kPasteEnd);
    if (start == std::string_view::npos && end == std::string_view::npos) return open;
    return end == std::string_view::npos || (start != std::string_view::npos && start > end);
}

// Where input may be cut at `at`: past the end of a paste mark that `at`
// falls inside, so that no mark goes out in part.
std::size_t cut_outside_marks(std::string_view bytes, std::size_t at) {
    for (auto mark : {kPasteStart, kPasteEnd}) {
        const std::size_t from = at >= mark.size() ? at - mark.size() + 1 : 0;
        if (auto s = bytes.find(mark, from); s != std::string_view::npos && s < at) return s + mark.size();
    }
    return at;
}

class ShellTask final : public ChannelActor {
public:
    ShellTask(std::shared_ptr<kelo_core::SessionSink> sink, std::shared_ptr<OutputFlow> flow,
              std::shared_ptr<ShellInbox> inbox)
        : ChannelActor(inbox->bell()), sink_(std::move(sink)), flow_(std::move(flow)), inbox_(std::move(inbox)) {
        callbacks_.channel_data_function = on_data;
        callbacks_.channel_close_function = on_close;
        callbacks_.channel_exit_status_function = on_exit_status;
    }

    std::expected<void, ConnectError> begin(ssh_session session, std::uint32_t cols, std::uint32_t rows) {
        if (auto opened = open(session); !opened) return opened;
        // A refusal of either request is not an error here: the server then
        // closes the channel and the shell ends.
        int rc = ssh_channel_request_pty_size(channel(), "xterm-256color", static_cast<int>(cols), static_cast<int>(rows));
        if (rc != SSH_OK && ssh_get_error_code(session) != SSH_REQUEST_DENIED)
            return std::unexpected(ConnectError::from(session, rc));
        rc = ssh_channel_request_shell(channel());
        if (rc != SSH_OK && ssh_get_error_code(session) != SSH_REQUEST_DENIED)
            return std::unexpected(ConnectError::from(session, rc));
        return {};
    }

    bool step(IoLoop& loop) override {
        if (!serve_input()) {
            finish(loop);
            return false;
        }
        if (held_ && !behind()) release_held();
        if (remote_closed_ && !held_) {
            finish(loop);
            return false;
        }
        return true;
    }

    void lost(IoLoop& loop) override { finish(loop); }

    std::optional<std::chrono::milliseconds> poll_again() const override {
        auto at = pacing_.give_way_at();
        if (!at || written_ >= writing_.size()) return std::nullopt;
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(*at - InputPacing::Clock::now());
        return std::max(wait, std::chrono::milliseconds(0));
    }

private:
    static ShellTask& self(void* userdata) { return static_cast<ShellTask&>(*static_cast<ChannelActor*>(userdata)); }

    static int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int /*is_stderr*/, void* userdata) {
        auto& task = self(userdata);
        // What is not taken stays in libssh's buffer, whose window is not
        // reopened until it is read: that stops the server.
        if (task.held_ || task.behind()) {
            task.held_ = true;
            return 0;
        }
        task.sink_->output({static_cast<const std::uint8_t*>(data), len});
        return static_cast<int>(len);
    }
    static void on_close(ssh_session, ssh_channel, void* userdata) {
        self(userdata).remote_closed_ = true;
        self(userdata).bell().mark();
    }
    static void on_exit_status(ssh_session, ssh_channel, int status, void* userdata) {
        self(userdata).exit_status_ = static_cast<std::uint32_t>(status);
    }

    bool behind() const { return flow_ && flow_->behind(); }

    // Hands over what was held back, ordinary data first, for as long as the
    // consumer keeps up. Each stream's libssh buffer is taken whole into our
    // own and read again only once that is handed on: every read reopens the
    // server's window, so reading in small steps would let the server send a
    // whole window more for each step and the buffer would grow without end.
    void release_held() {
        while (true) {
            for (int is_stderr : {0, 1}) {
                Pending& p = released_[is_stderr];
                while (true) {
                    if (behind()) return;
                    if (p.offset < p.bytes.size()) {
                        std::size_t n = std::min(kReadChunk, p.bytes.size() - p.offset);
                        sink_->output({p.bytes.data() + p.offset, n});
                        p.offset += n;
                        continue;
                    }
                    int available = ssh_channel_poll(channel(), is_stderr);
                    if (available <= 0) break;
                    p.bytes.resize(static_cast<std::size_t>(available));
                    p.offset = 0;
                    int n = ssh_channel_read_timeout(channel(), p.bytes.data(), static_cast<uint32_t>(available),
                                                     is_stderr, 0);
                    p.bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
                    if (n <= 0) break;
                }
            }
            held_ = false;
            // Packets handled during those reads were still refused by on_data;
            // look again now that new ones go straight through.
            if (ssh_channel_poll(channel(), 0) <= 0 && ssh_channel_poll(channel(), 1) <= 0) return;
            held_ = true;
        }
    }

    // Takes queued commands: input and the close in order, a write finished
    // before the next command; a size change at once, the latest one only,
    // since it need not wait behind input the server has not taken yet. A
    // typed interrupt drops the input still queued behind what the server
    // holds (a long paste) and goes next, as the terminal's own interrupt
    // flushes what it has not read; a paste whose start went out is still
    // ended first. False when the shell is to end.
    bool serve_input() {
        std::optional<Command::Resize> resize;
        for (auto& command : inbox_->take()) {
            if (auto* r = std::get_if<Command::Resize>(&command.op)) {
                resize = *r;
                continue;
            }
            if (auto* w = std::get_if<Command::Write>(&command.op); w && w->bytes == kInterrupt) drop_queued_input();
            pending_.push_back(std::move(command));
        }
        if (resize) ssh_channel_change_pty_size(channel(), static_cast<int>(resize->cols), static_cast<int>(resize->rows));
        while (true) {
            if (!flush_write()) return false;
            if (written_ < writing_.size()) return true;  // the server holds enough for now
            if (pending_.empty()) return true;
            Command command = std::move(pending_.front());
            pending_.pop_front();
            if (auto* write = std::get_if<Command::Write>(&command.op)) {
                writing_ = std::move(write->bytes);
                written_ = 0;
            } else {
                ssh_channel_close(channel());
                return false;
            }
        }
    }

    void drop_queued_input() {
        writing_.resize(cut_outside_marks(writing_, written_));
        if (paste_open_after(paste_open_, writing_)) writing_ += kPasteEnd;
        std::erase_if(pending_, [](const Command& c) { return std::holds_alternative<Command::Write>(c.op); });
    }

    // Writes as much of the current input as the server's window and the
    // pacing take, in pieces of at most 8192 bytes.
    bool flush_write() {
        auto now = InputPacing::Clock::now();
        pacing_.observe(ssh_channel_window_size(channel()), now);
        std::size_t before = written_;
        std::size_t end = written_ + std::min(pacing_.room(now), writing_.size() - written_);
        if (!write_within_window(std::as_bytes(std::span(writing_).first(end)), written_, kWriteChunk)) return false;
        pacing_.wrote(written_ - before);
        pacing_.observe(ssh_channel_window_size(channel()), now);
        if (written_ < writing_.size()) return true;
        paste_open_ = paste_open_after(paste_open_, writing_);
        writing_.clear();
        written_ = 0;
        return true;
    }

    void finish(IoLoop& loop) {
        if (finished_) return;
        finished_ = true;
        inbox_->close();
        drop_channel();
        loop.disconnect();
        std::optional<std::string> reason;
        if (exit_status_ && *exit_status_ != 0)
            reason = "la shell terminó con código " + std::to_string(*exit_status_);
        else if (!remote_closed_ && loop.failure())
            reason = loop.failure()->message();  // the connection failed under the shell
        sink_->closed(std::move(reason));
    }

    std::shared_ptr<kelo_core::SessionSink> sink_;
    std::shared_ptr<OutputFlow> flow_;
    std::shared_ptr<ShellInbox> inbox_;
    std::deque<Command> pending_;
    std::string writing_;
    std::size_t written_ = 0;
    InputPacing pacing_;
    // Output taken from libssh while releasing what was held back, per stream.
    struct Pending {
        std::vector<std::uint8_t> bytes;
        std::size_t offset = 0;
    };
    Pending released_[2];
    std::optional<std::uint32_t> exit_status_;
    bool held_ = false;
    // Whether the input written so far leaves a paste open.
    bool paste_open_ = false;
    bool remote_closed_ = false;
    bool finished_ = false;
};

}  // namespace

std::expected<void, ConnectError> start_shell(IoLoop& loop, std::uint32_t cols, std::uint32_t rows,
                                              std::shared_ptr<kelo_core::SessionSink> sink,
                                              std::shared_ptr<OutputFlow> flow, std::shared_ptr<ShellInbox> inbox) {
    auto task = std::make_unique<ShellTask>(std::move(sink), std::move(flow), std::move(inbox));
    auto begun = loop.blocking([&] { return task->begin(loop.session(), cols, rows); });
    if (!begun) return begun;
    loop.add(std::move(task));
    return {};
}

}  // namespace kelo_ssh::detail
