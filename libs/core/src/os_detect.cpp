/*
 * Finds an operating system's lower-case name: the first ID= line of the os-release text decides,
 * and the trimmed uname text stands in when that line is absent or empty. If both give nothing,
 * there is no result.
 */
#include "kelo/core/os_detect.hpp"

#include "kelo/core/text.hpp"

namespace kelo_core {
namespace {

std::string_view strip_quotes(std::string_view s) {
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::string> detect_os(std::string_view uname, std::string_view os_release) {
    std::string_view rest = os_release;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (!line.starts_with("ID=")) continue;
        // Blanks are trimmed before the quotes go, so ID=" x " keeps its inner blanks.
        std::string id = to_lower(strip_quotes(trim(line.substr(3))));
        if (!id.empty()) return id;
        break;  // an empty first ID= ends the search
    }
    std::string fallback = to_lower(trim(uname));
    if (fallback.empty()) return std::nullopt;
    return fallback;
}

}  // namespace kelo_core
