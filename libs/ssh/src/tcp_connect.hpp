#pragma once
// Resolving a host and opening a TCP connection under one time limit.

#include "kelo/ssh/connect_error.hpp"

#include "unique_fd.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>

namespace kelo_ssh::detail {

// A connected non-blocking socket with TCP no-delay set (when the system allows),
// or Network with "tiempo de espera agotado" when `limit` passes first, or
// with the system's text of the last failure. The socket stays non-blocking:
// libssh then sends only what the kernel has room for and queues the rest
// until the loop sees the socket writable, so a slow link never stalls the
// I/O thread in a send. A stop request on `cancel` ends the wait at once with
// the closed connection's error.
std::expected<UniqueFd, ConnectError> tcp_connect(const std::string& host, std::uint16_t port,
                                                  std::chrono::milliseconds limit, std::stop_token cancel = {});

}  // namespace kelo_ssh::detail
