#pragma once
// What the handles of one SFTP client share with its task on the
// connection's I/O thread: the queue of requests, the wish to close, and how
// the session ended.

#include "kelo/ssh/sftp_client.hpp"

#include "io_loop.hpp"
#include "channel_window.hpp"
#include "sftp_flight.hpp"
#include "sftp_wire.hpp"

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace kelo_ssh::sftp::detail {

using kelo_ssh::detail::kCreditAfter;
using kelo_ssh::detail::kReceiveWindow;

// The context of every failure to start a client.
inline constexpr const char* kNotOffered = "el servidor no ofrece SFTP";
// A reply of a kind the request does not take, or to an id never sent.
inline constexpr const char* kUnexpectedText = "respuesta SFTP inesperada";

using AnswerPromise = std::shared_ptr<std::promise<Answer>>;

struct Request {
    Request(std::uint32_t id_, wire::Bytes bytes_, AnswerPromise answer_, Charge charge_ = {},
            std::shared_ptr<const std::atomic<bool>> abandoned_ = nullptr)
        : id(id_), bytes(std::move(bytes_)), answer(std::move(answer_)), charge(std::move(charge_)),
          abandoned(std::move(abandoned_)) {}

    std::uint32_t id = 0;
    wire::Bytes bytes;
    AnswerPromise answer;  // none: nobody waits for the reply
    Charge charge;         // its share of the connection's flight, if any
    // Once set, the request is dropped unless its sending has begun (the file
    // it belongs to was given up); none: it always goes.
    std::shared_ptr<const std::atomic<bool>> abandoned;
};

// Size of a read or write request when the server names no limit of its own:
// what every server takes in one piece.
inline constexpr std::uint32_t kDefaultRequestSize = 32 * 1024;
// Largest request this client sends, whatever the server allows: replies stay
// far below the largest packet it accepts.
inline constexpr std::uint32_t kLargestRequestSize = 1024 * 1024;

class ClientCore {
public:
    ClientCore(std::shared_ptr<kelo_ssh::detail::Mailbox> mailbox, ClientTimes times)
        : inbox_(std::move(mailbox)), times_(times), flight_(std::make_shared<Flight>(times.reply)) {}

    const ClientTimes& times() const { return times_; }

    // The flight its data requests take their share from: the connection's,
    // shared by all its channels, once set before any caller has the client.
    const std::shared_ptr<Flight>& flight() const { return flight_; }
    void use_flight(std::shared_ptr<Flight> flight) { flight_ = std::move(flight); }

    // Any thread: requests were abandoned; the task drops those still unsent.
    void abandoned() {
        abandons_.fetch_add(1, std::memory_order_release);
        inbox_.ring();
    }
    std::uint64_t abandons() const { return abandons_.load(std::memory_order_acquire); }
    // Whether the session has ended.
    bool ended() const {
        std::lock_guard lock(mu_);
        return ended_.has_value();
    }

    // Request sizes, set once from the server's limits before any caller
    // has the client.
    std::uint32_t read_size() const { return read_size_; }
    std::uint32_t write_size() const { return write_size_; }
    void use_limits(const wire::Limits& limits);
    // The window the server granted the channel; set by the task before it
    // answers `started()`.
    std::uint32_t send_window() const { return send_window_; }
    void set_send_window(std::uint32_t window) { send_window_ = window; }
    // The extensions the server announced; set by the task before it
    // answers `started()`.
    std::vector<std::string>& extensions() { return extensions_; }

    std::uint32_t next_id() { return next_id_.fetch_add(1, std::memory_order_relaxed); }

    // Any thread. Queues the request built by `build(id)` and returns the
    // future of its reply.
    template <class Build>
    std::future<Answer> call(Build build) {
        std::uint32_t id = next_id();
        auto answer = std::make_shared<std::promise<Answer>>();
        auto future = answer->get_future();
        send(Request{id, build(id), std::move(answer)});
        return future;
    }
    // Queues requests in order. When the session has ended they fail at once.
    void send(std::vector<Request> requests);
    void send(Request request);

    // Asks the task to close the session; ready once it has ended.
    std::shared_future<void> close();
    // The last handle is gone: the task ends the session.
    void handles_gone();

    // The answer to the initialisation, set once by the task.
    std::promise<ClientResult<void>>& started() { return started_; }

    // Task side.
    const std::shared_ptr<kelo_ssh::detail::Bell>& bell() const { return inbox_.bell(); }
    struct Taken {
        std::deque<Request> requests;
        bool close = false;
    };
    Taken take();
    // The session has ended: queued and later requests fail with `why`, and
    // a waiting close returns.
    void end(const ClientError& why);

private:
    kelo_ssh::detail::Inbox<Request> inbox_;
    ClientTimes times_;
    std::uint32_t read_size_ = kDefaultRequestSize;
    std::uint32_t write_size_ = kDefaultRequestSize;
    std::uint32_t send_window_ = 0;
    std::vector<std::string> extensions_;
    std::shared_ptr<Flight> flight_;
    std::atomic<std::uint64_t> abandons_{0};
    std::atomic<std::uint32_t> next_id_{1};
    std::promise<ClientResult<void>> started_;
    std::atomic<bool> close_{false};
    mutable std::mutex mu_;
    std::optional<ClientError> ended_;  // set before the inbox closes
    std::promise<void> closed_;
    std::shared_future<void> closed_future_ = closed_.get_future().share();
};

// The error of a server that did not answer within `limit`.
ClientError timed_out(std::chrono::milliseconds limit);

// Asks a server that announces limits for them and sizes requests by them;
// without an answer the sizes stay as they are.
void ask_limits(ClientCore& core);

// Opens the session channel, asks for the "sftp" subsystem and leaves the
// client's task running on the loop; the task answers `core->started()` once
// the server has answered the initialisation.
std::expected<void, ConnectError> start_sftp(kelo_ssh::detail::IoLoop& loop, std::shared_ptr<ClientCore> core);

}  // namespace kelo_ssh::sftp::detail
