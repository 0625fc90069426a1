/*
 * Joins an error's chain into one text, parts in stored order with ": " between.
 */
#include "kelo/core/error.hpp"

namespace kelo_core {

std::string Error::full() const {
    std::string out;
    for (const auto& part : chain_) {
        if (!out.empty()) out += ": ";
        out += part;
    }
    return out;
}

}  // namespace kelo_core
