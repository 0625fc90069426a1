#pragma once
// Unicode-aware text helpers over UTF-8.

#include <string>
#include <string_view>

namespace kelo_core {

bool is_unicode_space(char32_t c);
bool is_valid_utf8(std::string_view s);
// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string make_valid_utf8(std::string_view bytes);
// Trims Unicode white space at both ends. Invalid UTF-8 is left in place.
std::string_view trim(std::string_view s);
// Lower case with full Unicode case mapping.
std::string to_lower(std::string_view s);
// Number of Unicode code points of valid UTF-8 text.
std::size_t code_points(std::string_view s);
// The first n code points.
std::string_view first_code_points(std::string_view s, std::size_t n);

}  // namespace kelo_core
