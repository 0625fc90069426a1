/*
 * Builds the inputs of the fuzz loops. Both functions draw everything from the caller's generator,
 * so a seed reproduces its inputs only while the order of draws stays the same.
 */
#include "kelo/test/fuzz_text.hpp"

namespace kelo_test {

std::string random_bytes(std::mt19937& rng, std::size_t limit) {
    // A limit of 64 gives lengths 0 to 63; the limit must not be zero, as it is the divisor.
    std::string bytes(rng() % limit, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    return bytes;
}

std::string mutate(std::string text, std::mt19937& rng, std::string_view alphabet, int max_edits) {
    const int edits = 1 + static_cast<int>(rng() % static_cast<unsigned>(max_edits));
    for (int i = 0; i < edits; ++i) {
        // May equal the size: an insertion then appends, while erasing and overwriting are
        // skipped.
        const std::size_t pos = rng() % (text.size() + 1);
        switch (rng() % 4) {
            case 0: text.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
            case 1: if (pos < text.size()) text.erase(pos, 1 + rng() % 4); break;
            case 2: if (pos < text.size()) text[pos] = static_cast<char>(rng()); break;
            default:
                if (!text.empty()) {
                    const std::size_t from = rng() % text.size();
                    text.insert(pos, text.substr(from, rng() % 16));
                }
                break;
        }
    }
    return text;
}

}  // namespace kelo_test
