#pragma once
// Inputs for bounded fuzz loops, drawn from a generator with a fixed seed so
// that a failure reproduces.

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace kelo_test {

// Fewer than `limit` bytes, each any value.
std::string random_bytes(std::mt19937& rng, std::size_t limit);

// `text` after 1 to `max_edits` random edits: a byte of `alphabet` inserted,
// 1 to 4 bytes erased, a byte overwritten with any value, or a slice of the
// text copied elsewhere into it. The alphabet holds what the reader under
// test treats specially; give it as a view so that NUL bytes count.
std::string mutate(std::string text, std::mt19937& rng, std::string_view alphabet, int max_edits);

}  // namespace kelo_test
