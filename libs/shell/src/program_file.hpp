#pragma once
#include <string>

namespace kelo_shell::detail {

// The running program's file (what a restart executes and an update
// replaces); empty when the system cannot tell.
std::string program_file();

}  // namespace kelo_shell::detail
