#include <string>

#include "keys_describe.hpp"
#include "keys_openssh_format.hpp"

namespace kelo_ssh::keys {
namespace {

std::expected<std::string, ConnectError> type_name(ssh_key key) {
    const char* name = ssh_key_type_to_char(ssh_key_type(key));
    if (name == nullptr) return std::unexpected(ConnectError::invalid_key("tipo de llave desconocido"));
    return std::string(name);
}

}  // namespace

std::expected<std::string, ConnectError> public_line(ssh_key key, std::string_view comment) {
    auto line = type_name(key);
    if (!line) return line;
    char* raw = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &raw) != SSH_OK || raw == nullptr)
        return std::unexpected(ConnectError::invalid_key("no se pudo escribir la llave pública"));
    const SshCharPtr blob(raw);
    line->append(" ").append(blob.get());
    if (!comment.empty()) line->append(" ").append(comment);
    return line;
}

std::expected<std::string, ConnectError> fingerprint(ssh_key key) {
    unsigned char* hash = nullptr;
    std::size_t len = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != SSH_OK)
        return std::unexpected(ConnectError::invalid_key("no se pudo calcular la huella"));
    const SshCharPtr text(ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len));
    ssh_clean_pubkey_hash(&hash);
    if (!text) return std::unexpected(ConnectError::invalid_key("no se pudo calcular la huella"));
    return std::string(text.get());
}

namespace detail {

std::expected<KeyPtr, ConnectError> import_public_blob(std::span<const std::uint8_t> blob) {
    // The blob starts with the key type as an SSH string.
    std::string type;
    if (blob.size() >= 4) {
        const std::size_t len = std::size_t{blob[0]} << 24 | std::size_t{blob[1]} << 16 | std::size_t{blob[2]} << 8 | blob[3];
        if (len <= blob.size() - 4) type.assign(blob.begin() + 4, blob.begin() + 4 + static_cast<std::ptrdiff_t>(len));
    }
    ssh_key raw = nullptr;
    const int rc = ssh_pki_import_pubkey_base64(base64(blob).c_str(), ssh_key_type_from_name(type.c_str()), &raw);
    KeyPtr key(raw);
    if (rc != SSH_OK || !key) return std::unexpected(ConnectError::invalid_key("llave pública ilegible"));
    return key;
}

std::expected<void, ConnectError> describe(ssh_key key, std::string_view comment, KeyInfo& info) {
    auto line = public_line(key, comment);
    if (!line) return std::unexpected(line.error());
    auto print = fingerprint(key);
    if (!print) return std::unexpected(print.error());
    info.public_key = std::move(*line);
    info.fingerprint = std::move(*print);
    info.key_type = *type_name(key);
    return {};
}

}  // namespace detail
}  // namespace kelo_ssh::keys
