/*
 * Gives the connection tests a loopback target for a running sshd, a verifier that accepts
 * whatever host key it is shown, and a guard that skips a test when sshd could not start.
 */
#pragma once

#include "kelo/ssh/connection.hpp"
#include "support/sshd.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace kelo_ssh_test {

inline kelo_ssh::Target target_of(const Sshd& sshd) {
    return {"127.0.0.1", static_cast<std::uint16_t>(sshd.port()), sshd.user().name};
}

inline kelo_ssh::HostKeyVerifier trust_all() {
    return [](kelo_ssh::ServerKey) { return true; };
}

// The skip returns from the enclosing function, so use it directly in the test body.
#define KELO_REQUIRE_SSHD(sshd)                                       \
    do {                                                              \
        if (!(sshd)) GTEST_SKIP() << "needs root and OpenSSH's sshd"; \
    } while (0)

}  // namespace kelo_ssh_test
