/*
 * Makes the text of a random version 4 UUID from sixteen bytes of system randomness, with the
 * version and variant bits forced into place.
 */
#include "kelo/core/uuid.hpp"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <cstdio>

namespace kelo_core {

std::string new_uuid() {
    std::array<std::uint8_t, 16> b{};
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked, or be interrupted by a signal, so filling goes on
    // after the last byte received.
    while (got < b.size()) {
        ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    // 36 characters and the terminating null.
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

}  // namespace kelo_core
