#pragma once
// Back-pressure from whoever consumes a terminal's output.

#include "kelo/core/output_flow.hpp"

namespace kelo_pty {

using OutputFlow = kelo_core::OutputFlow;

}  // namespace kelo_pty
