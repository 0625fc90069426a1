#pragma once
// A buffer that may hold secret key material, zeroed when it is released.
// Size it before filling it: a reallocation would leave an unwiped copy.

#include <sodium.h>

namespace kelo_ssh::keys::detail {

template <class Buffer>
struct Wiped {
    Buffer value;
    ~Wiped() { sodium_memzero(value.data(), value.size()); }
};

}  // namespace kelo_ssh::keys::detail
