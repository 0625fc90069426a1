#include "server_key.hpp"

#include "kelo/ssh/handles.hpp"
#include "kelo/ssh/keys.hpp"

namespace kelo_ssh::detail {

std::expected<ServerKey, ConnectError> server_key_of(ssh_session session) {
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session, &raw) != SSH_OK) return std::unexpected(ConnectError::from(session));
    KeyPtr key(raw);

    ServerKey out;
    out.key_type = ssh_key_type_to_char(ssh_key_type(key.get()));
    auto fingerprint = keys::fingerprint(key.get());
    if (!fingerprint) return std::unexpected(fingerprint.error());
    out.fingerprint = std::move(*fingerprint);
    // A key that cannot be written as one line is shown without it.
    if (auto line = keys::public_line(key.get(), "")) out.public_key = std::move(*line);
    return out;
}

}  // namespace kelo_ssh::detail
