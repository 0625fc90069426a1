/*
 * Turns lower-level failures into the page's error value, keeping the text of each.
 */
#include "ipc/error.hpp"

#include <cstring>

namespace kelo_desktop_lib::error {

CommandError CommandError::from_chain(const kelo_core::Error& e) { return {"other", e.full()}; }

CommandError CommandError::from_io(const std::error_code& e) {
    // Values of other categories are no errno numbers, so they keep their own message without an
    // "(os error n)" tail.
    if (e.category() == std::system_category() || e.category() == std::generic_category())
        return from_errno(e.value());
    return {"files", e.message()};
}

CommandError CommandError::from_errno(int err) {
    return {"files", std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"};
}

CommandError CommandError::from_connect(const kelo_ssh::ConnectError& e) { return {e.code(), e.message()}; }

}  // namespace kelo_desktop_lib::error
