// The task of one remote command: collects its output and exit status until
// the channel ends.

#include "tasks.hpp"

namespace kelo_ssh::detail {

namespace {

// Lives on the loop from start_exec until step() returns false or the connection is lost. libssh's
// callbacks fill output_, and the result is handed over once.
class ExecTask final : public ChannelActor {
public:
    // The base is initialised before call_, so the bell is read from `call` before it is moved
    // away.
    explicit ExecTask(std::shared_ptr<ExecCall> call) : ChannelActor(call->abandon.bell()), call_(std::move(call)) {
        callbacks_.channel_data_function = on_data;
        callbacks_.channel_close_function = on_close;
        callbacks_.channel_exit_status_function = on_exit_status;
    }

    std::expected<void, ConnectError> begin(ssh_session session, const std::string& command) {
        if (auto opened = open(session); !opened) return opened;
        if (int rc = ssh_channel_request_exec(channel(), command.c_str()); rc != SSH_OK)
            return std::unexpected(ConnectError::from(session, rc));
        return {};
    }

    bool step(IoLoop&) override {
        // Checked before closed_: a caller that timed out gets no result, even if the command has
        // just finished.
        if (!call_->abandon.take().empty()) return false;
        if (!closed_) return true;
        // Delivered at the close rather than at the exit status, as output may still follow the
        // status.
        call_->result.set_value(std::move(output_));
        return false;
    }

    // The connection ended: what arrived until then is the result.
    void lost(IoLoop&) override { call_->result.set_value(std::move(output_)); }

private:
    // Goes through ChannelActor because a void* must first return to the pointer type it was made
    // from.
    static ExecTask& self(void* userdata) { return static_cast<ExecTask&>(*static_cast<ChannelActor*>(userdata)); }

    static int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* userdata) {
        auto& out = self(userdata).output_;
        (is_stderr ? out.stderr_bytes : out.stdout_bytes).append(static_cast<const char*>(data), len);
        // Tells libssh that all of it was consumed; a smaller number would leave the rest in its
        // buffer.
        return static_cast<int>(len);
    }
    static void on_close(ssh_session, ssh_channel, void* userdata) {
        self(userdata).closed_ = true;
        // Wakes step(), so the task ends there and not inside libssh's callback.
        self(userdata).bell().mark();
    }
    static void on_exit_status(ssh_session, ssh_channel, int status, void* userdata) {
        self(userdata).output_.exit_status = static_cast<std::uint32_t>(status);
    }

    std::shared_ptr<ExecCall> call_;
    ExecOutput output_;
    bool closed_ = false;
};

}  // namespace

void start_exec(IoLoop& loop, const std::string& command, std::shared_ptr<ExecCall> call) {
    auto task = std::make_unique<ExecTask>(call);
    auto begun = loop.blocking([&] { return task->begin(loop.session(), command); });
    if (!begun) {
        // The task was never added to the loop, so nothing else will set this result.
        call->result.set_value(std::unexpected(begun.error()));
        return;
    }
    loop.add(std::move(task));
}

}  // namespace kelo_ssh::detail
