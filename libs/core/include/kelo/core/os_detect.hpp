#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelo_core {

// The lower-case operating-system id of a server from the output of
// "uname -s" and the text of /etc/os-release.
std::optional<std::string> detect_os(std::string_view uname, std::string_view os_release);

}  // namespace kelo_core
