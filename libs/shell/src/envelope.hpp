#pragma once
// The page bridge's request message {"kind", "name", "args"}, read in one pass
// without building the arguments: commands read the page's own text.
#include <optional>
#include <string>
#include <string_view>

namespace kelo_shell::detail {

struct Envelope {
    std::string kind;       // "cmd" or "shell"
    std::string name;
    std::string_view args;  // the arguments' JSON text as sent; "{}" when absent or null
};

// Nothing when the message is not an object with a known kind and a name.
std::optional<Envelope> read_envelope(std::string_view text);

}  // namespace kelo_shell::detail
