/*
 * Owns the stop of a running forward: stopping, destroying or overwriting the handle ends the
 * forward it held.
 */
#include "forward_tasks.hpp"

namespace kelo_ssh::forward {

ForwardHandle::ForwardHandle(std::shared_ptr<detail::StopSignal> signal, SocketAddress local_addr)
    : signal_(std::move(signal)), local_addr_(std::move(local_addr)) {}

ForwardHandle& ForwardHandle::operator=(ForwardHandle&& other) noexcept {
    if (this != &other) {
        stop();
        signal_ = std::move(other.signal_);
        local_addr_ = std::move(other.local_addr_);
    }
    return *this;
}

ForwardHandle::~ForwardHandle() { stop(); }

void ForwardHandle::stop() {
    // Emptied first, so a later stop() or the destructor finds nothing and sends no second stop.
    auto signal = std::exchange(signal_, nullptr);
    if (!signal) return;
    signal->push({});
}

}  // namespace kelo_ssh::forward
