#pragma once
// Commands whose feature this build does not have yet. They read their
// arguments like the real ones and answer with an error, never as if they
// had worked.

#include <expected>

#include "kelo/desktop/error.hpp"

namespace kelo_desktop_lib::run {

inline constexpr const char* not_available_text = "Esta función aún no está disponible en esta versión de Kelo";

template <class... A>
std::expected<std::nullptr_t, error::CommandError> not_available(A&&...) {
    return std::unexpected(error::CommandError::other(not_available_text));
}

}  // namespace kelo_desktop_lib::run
