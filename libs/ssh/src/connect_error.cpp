/*
 * Sorts failures into the kinds of ConnectError and gives each kind a text for people and a code
 * for programs. Errors from a libssh session are told apart by their wording, as socket trouble
 * (Network) or anything else (Protocol). The other kinds are worded and coded here but not
 * detected here.
 */
#include "kelo/ssh/connect_error.hpp"

#include <array>

namespace kelo_ssh {

namespace {

// How libssh words failures of its socket; everything else is the protocol's.
constexpr std::string_view kSocketErrorPrefix = "Socket error: ";
// Looked for anywhere in the text, unlike the prefix above, and the text is then kept whole.
constexpr std::array<std::string_view, 4> kIoMarkers = {
    "Socket error", "error on socket", "Connection closed", "Remote host closed",
};

}  // namespace

ConnectError ConnectError::from(ssh_session session) {
    const char* text = session ? ssh_get_error(session) : nullptr;
    return from_library_text(text && *text ? text : "error desconocido");
}

// For calls that return a code: in blocking mode SSH_AGAIN means the time limit ran out, so the
// session's own error text is not consulted.
ConnectError ConnectError::from(ssh_session session, int rc) {
    return rc == SSH_AGAIN ? network("tiempo de espera agotado") : from(session);
}

// "Socket error: Connection refused" becomes Network with the detail "Connection refused", so
// message() does not name the socket twice.
ConnectError ConnectError::from_library_text(std::string_view text) {
    if (text.starts_with(kSocketErrorPrefix)) return network(std::string(text.substr(kSocketErrorPrefix.size())));
    for (auto marker : kIoMarkers)
        if (text.find(marker) != std::string_view::npos) return network(std::string(text));
    return protocol(std::string(text));
}

std::string ConnectError::message() const {
    switch (kind) {
        case Kind::Network: return "no se pudo conectar: " + detail;
        case Kind::HostKeyRejected: return "la host key del servidor no fue aceptada";
        case Kind::AuthRejected: return "el servidor rechazó las credenciales";
        case Kind::NeedsPassphrase: return "la llave privada necesita passphrase";
        case Kind::InvalidKey: return "llave privada inválida: " + detail;
        case Kind::Agent: return "ssh-agent no disponible: " + detail;
        case Kind::Protocol: return "error SSH: " + detail;
        case Kind::Files: return detail;
    }
    // Reached only by a value outside the enumerators; with no default case above, compilers can
    // warn when a new kind is left out.
    return detail;
}

const char* ConnectError::code() const {
    switch (kind) {
        case Kind::Network: return "network";
        case Kind::HostKeyRejected: return "host_key_rejected";
        case Kind::AuthRejected: return "auth_failed";
        case Kind::NeedsPassphrase: return "needs_passphrase";
        case Kind::InvalidKey: return "invalid_key";
        case Kind::Agent: return "agent";
        case Kind::Protocol: return "protocol";
        case Kind::Files: return "files";
    }
    return "protocol";
}

}  // namespace kelo_ssh
