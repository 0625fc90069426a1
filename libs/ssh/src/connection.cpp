/*
 * The caller's side of an SSH connection. Its methods run on the caller's thread and post jobs to
 * the mailbox, which the I/O thread runs against its loop, so the session is touched by that
 * thread alone. Short steps go through on_loop, which waits for the job's answer. Shells,
 * commands, forwards and SFTP leave a task behind on the loop, and share an inbox, call, stop
 * signal or core with it to talk to it afterwards.
 */
#include "kelo/ssh/connection.hpp"

#include "forward_tasks.hpp"
#include "io_loop.hpp"
#include "kelo/ssh/sftp.hpp"
#include "sftp_client_core.hpp"
#include "tasks.hpp"

#include <future>

namespace kelo_ssh {

namespace {

// Runs `work` on the connection's thread and waits for its result.
template <typename T, typename Work>
std::expected<T, ConnectError> on_loop(const detail::ConnectionLink& link, Work work) {
    // Shared because a job has to be copyable and a promise is not. Calling this from the I/O
    // thread would hang: the wait below would hold up the very thread that has to run the job.
    auto promise = std::make_shared<std::promise<std::expected<T, ConnectError>>>();
    auto future = promise->get_future();
    bool posted = link.mailbox()->post([promise, work = std::move(work)](detail::IoLoop& loop) mutable {
        if (!loop.alive()) {
            promise->set_value(std::unexpected(ConnectError::closed()));
            return;
        }
        promise->set_value(work(loop));
    });
    // A refused job never runs and its promise stays unset, so the future must not be waited on
    // here.
    if (!posted) return std::unexpected(link.closed_error());
    return future.get();
}

}  // namespace

Connection::Connection(std::shared_ptr<detail::ConnectionLink> link) : link_(std::move(link)) {}

std::expected<ShellHandle, ConnectError> Connection::open_shell(std::uint32_t cols, std::uint32_t rows,
                                                                std::shared_ptr<kelo_core::SessionSink> sink,
                                                                std::shared_ptr<OutputFlow> flow) const {
    auto mailbox = link_->mailbox();
    auto inbox = std::make_shared<detail::ShellInbox>(mailbox);
    // Hooked up before the shell starts, so a resume that comes early already has an inbox to
    // ring.
    if (flow) flow->on_resume([inbox] { inbox->ring(); });
    auto started = on_loop<void>(*link_, [=](detail::IoLoop& loop) {
        return detail::start_shell(loop, cols, rows, sink, flow, inbox);
    });
    if (!started) return std::unexpected(started.error());
    return ShellHandle(inbox);
}

std::expected<ExecOutput, ConnectError> Connection::exec(const std::string& command,
                                                         std::optional<std::chrono::milliseconds> timeout) const {
    // Owned by both sides, because after a timeout the caller leaves while the task may still be
    // using it.
    auto call = std::make_shared<detail::ExecCall>(link_->mailbox());
    auto future = call->result.get_future();
    bool posted = link_->mailbox()->post([call, command](detail::IoLoop& loop) {
        if (!loop.alive()) {
            call->result.set_value(std::unexpected(ConnectError::closed()));
            return;
        }
        detail::start_exec(loop, command, call);
    });
    if (!posted) return std::unexpected(link_->closed_error());
    // The time counts from the post, so waiting in the mailbox and opening the channel use it up
    // too. Without a timeout the wait has no limit.
    if (timeout && future.wait_for(*timeout) == std::future_status::timeout) {
        // Tells the task to end without a result, since nobody will read the future any more.
        // Output collected so far is dropped with it.
        call->abandon.push({});
        return std::unexpected(ConnectError::network("tiempo de espera agotado"));
    }
    return future.get();
}

std::expected<forward::ForwardHandle, ConnectError> Connection::forward_local(const std::string& bind_host,
                                                                              std::uint16_t bind_port,
                                                                              std::string dest_host,
                                                                              std::uint16_t dest_port,
                                                                              forward::OnStop on_stop) && {
    // The connection is used up even when listening fails, because it now belongs to this call.
    Connection taken = std::move(*this);
    // Resolving and binding happen on the caller's thread: a slow name lookup does not stall the
    // connection, and a port in use is returned directly as an error.
    auto listener = detail::listen_on(bind_host, bind_port);
    if (!listener) return std::unexpected(listener.error());
    const auto& mailbox = taken.link_->mailbox();
    auto stop = std::make_shared<forward::detail::StopSignal>(mailbox);
    auto destination = std::make_shared<const detail::Destination>(detail::Destination{std::move(dest_host), dest_port});
    // Jobs are copyable; what they hand over moves through shared boxes.
    auto fd = std::make_shared<detail::UniqueFd>(std::move(listener->fd));
    auto callback = std::make_shared<forward::OnStop>(std::move(on_stop));
    // There is no alive() check as in the other jobs: the accept task itself reports a lost
    // connection through on_stop.
    bool posted = mailbox->post([fd, destination, stop, callback](detail::IoLoop& loop) {
        detail::start_accept_loop(loop, std::move(*fd), destination, stop, std::move(*callback));
    });
    // The callback is not called in this case; the returned error is the only report.
    if (!posted) return std::unexpected(taken.link_->closed_error());
    return forward::ForwardHandle(stop, std::move(listener->local_addr));
}

std::expected<sftp::Client, ConnectError> Connection::open_sftp(const sftp::ClientTimes& times) const {
    auto core = std::make_shared<sftp::detail::ClientCore>(link_->mailbox(), times);
    // Taken before the task is started, so the future is in place before the loop can answer.
    auto started = core->started().get_future();
    auto opened = on_loop<void>(*link_, [core](detail::IoLoop& loop) { return sftp::detail::start_sftp(loop, core); });
    if (!opened) return std::unexpected(opened.error());
    // Until a caller has the client, its task is ended through the core.
    auto fail = [&](const sftp::ClientError& why) {
        core->close().wait();
        return std::unexpected(sftp::files_err(sftp::detail::kNotOffered, why));
    };
    // A second wait: on_loop only tells that the task was started, while this one waits for the
    // answer to that start, at most times.start.
    if (started.wait_for(times.start) != std::future_status::ready)
        return fail(sftp::detail::timed_out(times.start));
    if (auto answered = started.get(); !answered) return fail(answered.error());
    sftp::detail::ask_limits(*core);
    return sftp::Client(std::move(core));
}

// The result is ignored, as an error only means that the connection had already ended.
void Connection::disconnect() const {
    (void)on_loop<void>(*link_, [](detail::IoLoop& loop) -> std::expected<void, ConnectError> {
        loop.disconnect();
        return {};
    });
}

// Only a snapshot: the connection can end right after this returns true.
bool Connection::is_open() const { return !link_->mailbox()->ended(); }

}  // namespace kelo_ssh
