#pragma once
// What the handles of one SFTP client share with its task on the
// connection's I/O thread: the queue of requests, the wish to close, and how
// the session ended.

#include "kelo/ssh/sftp_client.hpp"

#include "io_loop.hpp"
#include "sftp_wire.hpp"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace kelo_ssh::sftp::detail {

// The context of every failure to start a client.
inline constexpr const char* kNotOffered = "el servidor no ofrece SFTP";

// A reply packet (type byte first), or why none will come.
using Answer = std::expected<wire::Bytes, ClientError>;
using AnswerPromise = std::shared_ptr<std::promise<Answer>>;

struct Request {
    std::uint32_t id = 0;
    wire::Bytes bytes;
    AnswerPromise answer;  // none: nobody waits for the reply
};

class ClientCore {
public:
    explicit ClientCore(std::shared_ptr<kelo_ssh::detail::Mailbox> mailbox) : mailbox_(std::move(mailbox)) {}

    std::uint32_t next_id() { return next_id_.fetch_add(1, std::memory_order_relaxed); }

    // Any thread. Queues the request built by `build(id)` and returns the
    // future of its reply.
    template <class Build>
    std::future<Answer> call(Build build) {
        std::uint32_t id = next_id();
        auto answer = std::make_shared<std::promise<Answer>>();
        auto future = answer->get_future();
        send({Request{id, build(id), std::move(answer)}});
        return future;
    }
    // Queues requests in order with one wake-up of the I/O thread. When the
    // session has ended they fail at once.
    void send(std::vector<Request> requests);

    // Asks the task to close the session; ready once it has ended.
    std::shared_future<void> close();
    // The last handle is gone: the task ends the session.
    void handles_gone();

    // The answer to the initialisation, set once by the task.
    std::promise<ClientResult<void>>& started() { return started_; }

    // Task side.
    struct Taken {
        std::vector<Request> requests;
        bool close = false;
    };
    Taken take();
    // The session has ended: queued and later requests fail with `why`, and
    // a waiting close returns.
    void end(const ClientError& why);

private:
    std::shared_ptr<kelo_ssh::detail::Mailbox> mailbox_;
    std::atomic<std::uint32_t> next_id_{1};
    std::promise<ClientResult<void>> started_;
    std::mutex mu_;
    std::vector<Request> queue_;
    bool close_ = false;
    std::optional<ClientError> ended_;
    std::promise<void> closed_;
    std::shared_future<void> closed_future_ = closed_.get_future().share();
};

// Opens the session channel, asks for the "sftp" subsystem and leaves the
// client's task running on the loop; the task answers `core->started()` once
// the server has answered the initialisation.
std::expected<void, ConnectError> start_sftp(kelo_ssh::detail::IoLoop& loop, std::shared_ptr<ClientCore> core);

}  // namespace kelo_ssh::sftp::detail
