#include "kelo/import/ssh_config.hpp"

#include <glib.h>

#include <charconv>

#include "kelo/core/text.hpp"
#include "kelo/import/home.hpp"

namespace kelo_import {
namespace {

// Byte length of the character at s[i] and whether it is white space; an
// invalid byte counts as one character that is not white space.
struct Char {
    std::size_t len;
    bool space;
};

Char char_at(std::string_view s, std::size_t i) {
    const char* p = s.data() + i;
    gunichar c = g_utf8_get_char_validated(p, static_cast<gssize>(s.size() - i));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return {1, false};
    return {static_cast<std::size_t>(g_utf8_next_char(p) - p), kelo_core::is_unicode_space(c)};
}

// Splits the line at its first white-space or "=" character into keyword and
// the text after it; absent when the line has neither.
std::optional<std::pair<std::string_view, std::string_view>> split_keyword(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        Char ch = char_at(line, i);
        if (ch.space || line[i] == '=') return std::pair{line.substr(0, i), line.substr(i + ch.len)};
        i += ch.len;
    }
    return std::nullopt;
}

std::string_view option_value(std::string_view rest) {
    std::size_t i = 0;
    while (i < rest.size()) {
        Char ch = char_at(rest, i);
        if (!ch.space && rest[i] != '=') break;
        i += ch.len;
    }
    std::string_view value = kelo_core::trim(rest.substr(i));
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    return value;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The words of a Host value, split at runs of white space.
std::vector<std::string_view> patterns(std::string_view value) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size();) {
        Char ch = char_at(value, i);
        if (ch.space) {
            if (i > start) out.push_back(value.substr(start, i - start));
            start = i + ch.len;
        }
        i += ch.len;
    }
    if (start < value.size()) out.push_back(value.substr(start));
    return out;
}

// One or more ASCII digits after at most one "+", no greater than 65535.
std::optional<std::uint16_t> parse_port(std::string_view value) {
    if (value.starts_with('+')) value.remove_prefix(1);
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    return port;
}

// The current Host block: its aliases and the options that every one of them
// shares, kept once so that a block of many names costs one pass per line.
// A Match block leaves it without aliases, so its options change nothing
// until the next Host line.
struct Block {
    std::vector<std::string_view> aliases;
    std::optional<std::string> hostname;
    std::optional<std::string> user;
    std::optional<std::string> identity_file;
    std::uint16_t port = 22;

    void apply(std::string_view keyword, std::string_view value) {
        if (aliases.empty()) return;
        if (keyword == "hostname") {
            hostname = std::string(value);
        } else if (keyword == "user") {
            user = std::string(value);
        } else if (keyword == "port") {
            if (auto p = parse_port(value)) port = *p;
        } else if (keyword == "identityfile") {
            if (!identity_file) identity_file = std::string(value);
        }
    }

    // Appends one candidate per alias and starts an empty block.
    void close_into(std::vector<ImportedHost>& result) {
        for (std::string_view alias : aliases)
            result.push_back({std::string(alias), hostname ? *hostname : std::string(alias), user, identity_file, port});
        *this = Block{};
    }
};

}  // namespace

std::optional<std::filesystem::path> default_ssh_config_path() {
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".ssh" / "config";
}

std::vector<ImportedHost> parse_ssh_config(std::string_view text) {
    std::vector<ImportedHost> result;
    Block block;

    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

        line = kelo_core::trim(line);
        if (line.empty() || line.front() == '#') continue;
        auto split = split_keyword(line);
        if (!split) continue;  // a keyword alone changes nothing
        std::string keyword = ascii_lower(split->first);
        std::string_view value = option_value(split->second);

        if (keyword == "host") {
            block.close_into(result);
            for (std::string_view pattern : patterns(value))
                if (pattern.find_first_of("*?!") == std::string_view::npos) block.aliases.push_back(pattern);
        } else if (keyword == "match") {
            block.close_into(result);
        } else {
            block.apply(keyword, value);
        }
    }
    block.close_into(result);
    return result;
}

}  // namespace kelo_import
