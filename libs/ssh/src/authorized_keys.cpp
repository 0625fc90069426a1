#include "kelo/ssh/authorized_keys.hpp"

#include "kelo/core/text.hpp"
#include "kelo/ssh/connection.hpp"

namespace kelo_ssh {

std::string authorized_key_line(std::string_view public_key) {
    std::string line;
    for (char c : kelo_core::trim(public_key)) {
        // An apostrophe would end the single quotes; a line end would split the line.
        if (c != '\'' && c != '\r' && c != '\n') line += c;
    }
    return line;
}

std::string authorized_keys_command(std::string_view public_key) {
    const std::string quoted = "'" + authorized_key_line(public_key) + "'";
    // grep's "-e" keeps the line from being read as an option; printf "%s"
    // writes it as it is, where some shells' echo would expand backslashes.
    return "umask 077; mkdir -p ~/.ssh && touch ~/.ssh/authorized_keys && (grep -qxF -e " + quoted +
           " ~/.ssh/authorized_keys || printf '%s\\n' " + quoted + " >> ~/.ssh/authorized_keys)";
}

std::expected<void, ConnectError> Connection::install_public_key(std::string_view public_key) const {
    auto out = exec(authorized_keys_command(public_key));
    if (!out) return std::unexpected(out.error());
    if (out->exit_status == 0u) return {};
    std::string error_output = kelo_core::make_valid_utf8(out->stderr_bytes);
    return std::unexpected(
        ConnectError::files("no se pudo escribir authorized_keys: " + std::string(kelo_core::trim(error_output))));
}

}  // namespace kelo_ssh
