#include "server_key.hpp"

#include "kelo/ssh/handles.hpp"

namespace kelo_ssh::detail {

std::expected<ServerKey, ConnectError> server_key_of(ssh_session session) {
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session, &raw) != SSH_OK) return std::unexpected(ConnectError::from(session));
    KeyPtr key(raw);

    ServerKey out;
    out.key_type = ssh_key_type_to_char(ssh_key_type(key.get()));

    unsigned char* hash = nullptr;
    size_t hash_len = 0;
    if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_len) != 0)
        return std::unexpected(ConnectError::protocol("no se pudo calcular la huella de la host key"));
    SshCharPtr fingerprint(ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_len));
    ssh_clean_pubkey_hash(&hash);
    if (!fingerprint) return std::unexpected(ConnectError::protocol("no se pudo calcular la huella de la host key"));
    out.fingerprint = fingerprint.get();

    char* b64 = nullptr;
    if (ssh_pki_export_pubkey_base64(key.get(), &b64) == SSH_OK) {
        SshCharPtr owned(b64);
        out.public_key = out.key_type + " " + owned.get();
    }
    return out;
}

}  // namespace kelo_ssh::detail
