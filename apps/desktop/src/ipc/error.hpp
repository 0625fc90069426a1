#pragma once
// The one error every fallible command returns to the page: a code from a
// closed list and a message shown to the user as it is.

#include <string>
#include <string_view>
#include <system_error>

#include "kelo/core/error.hpp"
#include "kelo/core/json.hpp"
#include "kelo/ssh/connect_error.hpp"

namespace kelo_desktop_lib::error {

struct CommandError {
    const char* code;  // one of the fixed code texts
    std::string message;

    static CommandError not_found(std::string m) { return {"not_found", std::move(m)}; }
    static CommandError invalid(std::string m) { return {"invalid", std::move(m)}; }
    static CommandError in_use(std::string m) { return {"in_use", std::move(m)}; }
    static CommandError needs_password(std::string m) { return {"needs_password", std::move(m)}; }
    static CommandError invalid_key(std::string m) { return {"invalid_key", std::move(m)}; }
    static CommandError closed(std::string m) { return {"closed", std::move(m)}; }
    static CommandError other(std::string m) { return {"other", std::move(m)}; }

    // A store, keyring or other layered failure: "other", the whole chain.
    static CommandError from_chain(const kelo_core::Error& e);
    // A local input/output failure: "files", "<system text> (os error <n>)".
    static CommandError from_io(const std::error_code& e);
    static CommandError from_errno(int err);
    // An SSH engine failure: its text, the code by its case.
    static CommandError from_connect(const kelo_ssh::ConnectError& e);

    kelo_core::Json to_json() const { return kelo_core::Json{{"code", code}, {"message", message}}; }
};

// A text handed to a C API (resolver, SSH library, file system) ends at its
// first NUL, so a name or path holding one would name another host, user or
// file than the one shown: such texts are refused.
inline bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }
inline constexpr const char* nul_in_host = "La dirección del host no puede contener el carácter NUL";
inline constexpr const char* nul_in_user = "El usuario no puede contener el carácter NUL";

}  // namespace kelo_desktop_lib::error
