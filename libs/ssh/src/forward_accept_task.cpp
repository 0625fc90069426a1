// The accept loop of a local forward: takes each new client and starts its
// tunnel, until the stop signal, a lasting accept error or the end of the
// connection. Accept errors that a moment may mend (no descriptor or memory
// to spare, a client that gave up) pause accepting for a while instead.

#include "forward_tasks.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelo_ssh::detail {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kFirstPause{50};
constexpr std::chrono::milliseconds kLongestPause{1000};

bool passing(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM || error == ECONNABORTED;
}

class AcceptTask final : public Actor {
public:
    AcceptTask(IoLoop& loop, UniqueFd listener, std::shared_ptr<const Destination> destination,
               std::shared_ptr<forward::detail::StopSignal> stop, forward::OnStop on_stop)
        : Actor(stop->bell()),
          listener_(std::move(listener)),
          watch_(loop, listener_.get(), bell()),
          destination_(std::move(destination)),
          stop_(std::move(stop)),
          on_stop_(std::move(on_stop)) {
        watch_.set(POLLIN);
    }

    // Dropped without having ended (its thread was already finishing when the
    // forward started): the connection is gone.
    ~AcceptTask() override {
        if (on_stop_) report(kLost);
    }

    bool step(IoLoop& loop) override {
        if (!stop_->take().empty()) return finish(loop, std::nullopt);
        if (resume_at_) {
            if (Clock::now() < *resume_at_) return true;
            resume_at_.reset();
            watch_.set(POLLIN);
        } else if (!watch_.take(POLLIN)) {
            return true;
        }
        while (true) {
            sockaddr_storage peer{};
            socklen_t len = sizeof peer;
            UniqueFd client(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &len,
                                      SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!client) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
                if (passing(errno)) {
                    pause();
                    return true;
                }
                return finish(loop, std::string("error aceptando conexiones: ") + std::strerror(errno));
            }
            pause_ = kFirstPause;
            if (!loop.alive()) {
                client.reset();
                return finish(loop, std::string(kLost));
            }
            start_tunnel(loop, std::move(client), address_of(peer), destination_);
        }
    }

    void lost(IoLoop& loop) override { finish(loop, std::string(kLost)); }
    void drop_channel() override {}

    std::optional<std::chrono::milliseconds> poll_again() const override {
        if (!resume_at_) return std::nullopt;
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(*resume_at_ - Clock::now()));
    }

private:
    static constexpr const char* kLost = "se perdió la conexión SSH";

    // Disconnects, then reports; the listener closes when the loop drops
    // this task, after the report.
    bool finish(IoLoop& loop, std::optional<std::string> reason) {
        loop.disconnect();
        report(std::move(reason));
        return false;
    }

    // Stops polling the listener (whose waiting clients keep it readable)
    // for a while, longer each time in a row.
    void pause() {
        watch_.set(0);
        resume_at_ = Clock::now() + pause_;
        pause_ = std::min(pause_ * 2, kLongestPause);
    }

    void report(std::optional<std::string> reason) {
        auto on_stop = std::exchange(on_stop_, nullptr);
        if (on_stop) on_stop(std::move(reason));
    }

    UniqueFd listener_;
    Watch watch_;  // declared after the listener: stops polling before it closes
    std::shared_ptr<const Destination> destination_;
    std::shared_ptr<forward::detail::StopSignal> stop_;
    forward::OnStop on_stop_;
    std::optional<Clock::time_point> resume_at_;
    std::chrono::milliseconds pause_ = kFirstPause;
};

}  // namespace

void start_accept_loop(IoLoop& loop, UniqueFd listener, std::shared_ptr<const Destination> destination,
                       std::shared_ptr<forward::detail::StopSignal> stop, forward::OnStop on_stop) {
    loop.add(std::make_unique<AcceptTask>(loop, std::move(listener), std::move(destination), std::move(stop),
                                          std::move(on_stop)));
}

}  // namespace kelo_ssh::detail
