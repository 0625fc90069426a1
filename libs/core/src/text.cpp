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

void append_utf8(std::string& out, char32_t c) {
    char buf[6];
    out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
}

}  // namespace

// The White_Space property: GLib's separators and ASCII spaces, plus the
// line tabulation and NEL, which GLib leaves out.
bool is_unicode_space(char32_t c) { return g_unichar_isspace(c) || c == U'\v' || c == U'\u0085'; }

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

// The same for every user: GLib's own lower-casing follows the process's
// locale (a Turkish one turns "I" into a dotless "ı"). Each character takes
// its Unicode lower case, plus the two rules that look beyond one character:
// U+0130 becomes "i" with a combining dot above, and a capital sigma that
// ends a word becomes the final sigma.
std::string to_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool after_letter = false;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        char32_t c = next_char(s, i);
        if (c == U'\uFFFD' && i == start + 1) {
            out += s[start];  // an invalid byte stays as it is
            after_letter = false;
            continue;
        }
        char32_t lower = g_unichar_tolower(c);
        if (c == U'\u0130') {
            out += "i\u0307";
        } else if (c == U'\u03A3') {
            std::size_t next = i;
            bool word_ends = next >= s.size() || !g_unichar_isalpha(next_char(s, next));
            append_utf8(out, after_letter && word_ends ? U'\u03C2' : U'\u03C3');
        } else {
            append_utf8(out, lower);
        }
        after_letter = g_unichar_isalpha(c);
    }
    return out;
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
