#pragma once
// The file-descriptor owner shared by the libraries.

#include "kelo/core/unique_fd.hpp"

namespace kelo_pty::detail {
using kelo_core::UniqueFd;
}  // namespace kelo_pty::detail
