#include "kelo/ssh/connect_error.hpp"

namespace kelo_ssh {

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
