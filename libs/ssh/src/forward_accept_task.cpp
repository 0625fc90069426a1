// The accept loop of a local forward: takes each new client and starts its
// tunnel, until the stop signal, an accept error or a client that arrives
// after the connection was lost. It outlives the connection, so a lost
// connection is noticed on the next client.

#include "forward_tasks.hpp"

#include <poll.h>

#include <cerrno>
#include <cstring>

namespace kelo_ssh::detail {

namespace {

class AcceptTask final : public Actor {
public:
    AcceptTask(IoLoop& loop, UniqueFd listener, std::shared_ptr<const Destination> destination,
               std::shared_ptr<forward::detail::StopSignal> stop, forward::OnStop on_stop)
        : listener_(std::move(listener)),
          watch_(loop, listener_.get()),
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
        if (stop_->sent) return finish(loop, std::nullopt);
        if (!watch_.take(POLLIN)) return true;
        while (true) {
            sockaddr_storage peer{};
            socklen_t len = sizeof peer;
            UniqueFd client(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &len,
                                      SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!client) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
                return finish(loop, std::string("error aceptando conexiones: ") + std::strerror(errno));
            }
            if (!loop.alive()) {
                client.reset();
                return finish(loop, std::string(kLost));
            }
            start_tunnel(loop, std::move(client), address_of(peer), destination_);
        }
    }

    void lost(IoLoop&) override {}
    bool outlives_connection() const override { return true; }
    void drop_channel() override {}

private:
    static constexpr const char* kLost = "se perdió la conexión SSH";

    // Disconnects, then reports; the listener closes when the loop drops
    // this task, after the report.
    bool finish(IoLoop& loop, std::optional<std::string> reason) {
        loop.disconnect();
        report(std::move(reason));
        return false;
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
};

}  // namespace

void start_accept_loop(IoLoop& loop, UniqueFd listener, std::shared_ptr<const Destination> destination,
                       std::shared_ptr<forward::detail::StopSignal> stop, forward::OnStop on_stop) {
    loop.add(std::make_unique<AcceptTask>(loop, std::move(listener), std::move(destination), std::move(stop),
                                          std::move(on_stop)));
}

}  // namespace kelo_ssh::detail
