#pragma once
// Cuts a socket short when a stop is requested: libssh's blocking calls wait
// on the socket alone, so shutting it down is what makes them fail at once.

#include "unique_fd.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <stop_token>

namespace kelo_ssh::detail {

// While it lives, a stop request on `stop` (or one made before) shuts the
// socket down both ways. It holds a descriptor of its own, so the number it
// shuts down always names that socket, whoever closes theirs meanwhile.
class ShutdownOnStop {
public:
    ShutdownOnStop(int fd, std::stop_token stop) : fd_(::dup(fd)), on_stop_(std::move(stop), Shut{fd_.get()}) {}
    ShutdownOnStop(const ShutdownOnStop&) = delete;
    ShutdownOnStop& operator=(const ShutdownOnStop&) = delete;

private:
    struct Shut {
        int fd;
        void operator()() const {
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        }
    };
    UniqueFd fd_;  // before the callback, which is deregistered first
    std::stop_callback<Shut> on_stop_;
};

}  // namespace kelo_ssh::detail
