/*
 * Scans JSON text without building values: one function measures how deep brackets nest, the other
 * cuts a top-level object into raw key and value slices. Both step over strings with skip_string,
 * so brackets and commas inside a string do not count. Escapes stay undecoded in the slices. Only
 * the object's outline is checked, so a member's value may still fail a real parse.
 */
#include "kelo/core/json_scan.hpp"

namespace kelo_core {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Index just past the string that opens at text[i] (a quote), or npos when it
// is not closed.
std::size_t skip_string(std::string_view text, std::size_t i) {
    for (++i; i < text.size(); ++i) {
        // The character after a backslash is passed over, so \" does not close the string, and in
        // \\" the quote does.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// Index of the first character after the value that starts at text[i]: the
// ',' or '}' (or ']') that ends it at the level it started on, or npos.
std::size_t skip_value(std::string_view text, std::size_t i) {
    std::size_t depth = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            i = skip_string(text, i);
            if (i == std::string_view::npos) return i;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // A closer at depth 0 belongs to the enclosing level and ends the value; its index is
            // returned so the caller can see which character it was.
            if (depth == 0) return i;
            --depth;
        } else if (c == ',' && depth == 0) {
            return i;
        }
        ++i;
    }
    return std::string_view::npos;
}

std::size_t skip_blanks(std::string_view text, std::size_t i) {
    while (i < text.size() && is_blank(text[i])) ++i;
    return i;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::size_t json_nesting(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            i = skip_string(text, i);
            // An unclosed string ends the scan, and the depth reached so far is the answer.
            if (i == std::string_view::npos) break;
            // skip_string returns the index after the closing quote; without this step back the
            // loop's ++i would miss a bracket standing there.
            --i;
        } else if (c == '{' || c == '[') {
            if (++depth > deepest) deepest = depth;
            // Any depth past the limit gives limit + 1, and the rest of the text is not scanned.
            if (deepest > limit) return limit + 1;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::optional<std::vector<JsonMember>> json_object_members(std::string_view text) {
    std::vector<JsonMember> members;
    std::size_t i = skip_blanks(text, 0);
    if (i >= text.size() || text[i] != '{') return std::nullopt;
    i = skip_blanks(text, i + 1);
    // The empty object is settled here because the loop below insists on a key.
    if (i < text.size() && text[i] == '}') return skip_blanks(text, i + 1) == text.size() ? std::optional(members) : std::nullopt;
    for (;;) {
        if (i >= text.size() || text[i] != '"') return std::nullopt;
        std::size_t key_end = skip_string(text, i);
        if (key_end == std::string_view::npos) return std::nullopt;
        // key_end is one past the closing quote, so the length leaves out both quotes: for "ab" at
        // i = 0, key_end is 4 and 2 characters remain.
        std::string_view key = text.substr(i + 1, key_end - i - 2);
        i = skip_blanks(text, key_end);
        if (i >= text.size() || text[i] != ':') return std::nullopt;
        std::size_t value_start = i + 1;
        std::size_t value_end = skip_value(text, value_start);
        if (value_end == std::string_view::npos) return std::nullopt;
        std::string_view value = trim_blanks(text.substr(value_start, value_end - value_start));
        if (value.empty()) return std::nullopt;
        members.push_back({key, value});
        if (text[value_end] == ',') {
            // The next round must find a quote, which is how {"a":1,} is refused.
            i = skip_blanks(text, value_end + 1);
            continue;
        }
        // skip_value also stops at ']', which cannot close an object.
        if (text[value_end] != '}') return std::nullopt;
        return skip_blanks(text, value_end + 1) == text.size() ? std::optional(members) : std::nullopt;
    }
}

}  // namespace kelo_core
