#include "kelo/core/text.hpp"

#include <glib.h>

#include <memory>

namespace kelo_core {
namespace {

// Decodes the code point at s[i] and advances i; invalid bytes count as one
// non-space character.
char32_t next_char(std::string_view s, std::size_t& i) {
    const char* p = s.data() + i;
    gunichar c = g_utf8_get_char_validated(p, static_cast<gssize>(s.size() - i));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
        ++i;
        return U'\uFFFD';
    }
    i = static_cast<std::size_t>(g_utf8_next_char(p) - s.data());
    return c;
}

}  // namespace

// The White_Space property: GLib's separators and ASCII spaces, plus NEL.
bool is_unicode_space(char32_t c) { return g_unichar_isspace(c) || c == U'\u0085'; }

bool is_valid_utf8(std::string_view s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

std::string make_valid_utf8(std::string_view bytes) {
    std::unique_ptr<gchar, decltype(&g_free)> valid(
        g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())), g_free);
    return std::string(valid.get());
}

std::string_view trim(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t next = start;
        if (!is_unicode_space(next_char(s, next))) break;
        start = next;
    }
    std::size_t end = start;
    for (std::size_t i = start; i < s.size();) {
        char32_t c = next_char(s, i);
        if (!is_unicode_space(c)) end = i;
    }
    return s.substr(start, end - start);
}

std::string to_lower(std::string_view s) {
    std::unique_ptr<gchar, decltype(&g_free)> lower(g_utf8_strdown(s.data(), static_cast<gssize>(s.size())), g_free);
    return lower ? std::string(lower.get()) : std::string(s);
}

std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) next_char(s, i);
    return n;
}

std::string_view first_code_points(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k) next_char(s, i);
    return s.substr(0, i);
}

}  // namespace kelo_core
