#pragma once

#include <cstdint>
#include <string>

namespace kelo_core {

// "rwxr-xr-x" for the nine permission bits of a file mode.
std::string mode_string(std::uint32_t mode);

}  // namespace kelo_core
