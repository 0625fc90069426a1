/*
 * Writes the low nine mode bits as rwx letters with '-' for clear bits, ignoring higher ones; 0755
 * gives rwxr-xr-x.
 */
#include "kelo/core/mode_string.hpp"

namespace kelo_core {

std::string mode_string(std::uint32_t mode) {
    static constexpr char letters[] = "rwxrwxrwx";
    std::string out(9, '-');
    for (int i = 0; i < 9; ++i) {
        if (mode & (0400u >> i)) out[i] = letters[i];
    }
    return out;
}

}  // namespace kelo_core
