#include "kelo/core/text.hpp"
#include "kelo/ssh/keys.hpp"
#include "keys_describe.hpp"
#include "keys_openssh_format.hpp"

namespace kelo_ssh::keys {

std::expected<KeyInfo, ConnectError> inspect_private(std::string_view text, std::optional<std::string_view> passphrase) {
    const auto trimmed = kelo_core::trim(text);
    KeyInfo info;
    info.pem.reserve(trimmed.size() + 1);
    info.pem.append(trimmed).push_back('\n');

    if (const auto container = detail::read_openssh(trimmed)) {
        // Refused even without a passphrase: it could never be used.
        if (auto why = detail::refuse_costly_kdf(*container)) return std::unexpected(ConnectError::invalid_key(*why));
        if (!container->encrypted()) {
            // Described from the public section, but it must also be usable
            // for signing in.
            if (auto key = decode_private(info.pem, std::nullopt); !key) return std::unexpected(key.error());
        } else if (passphrase) {
            // Only proves the passphrase; the decrypted key is dropped at once.
            if (!decode_private(info.pem, passphrase)) return std::unexpected(ConnectError::needs_passphrase());
        }
        auto key = detail::import_public_blob(container->public_blob);
        if (!key) return std::unexpected(key.error());
        if (auto described = detail::describe(key->get(), container->comment, info); !described)
            return std::unexpected(described.error());
        info.has_passphrase = container->encrypted();
        return info;
    }

    // Another form: it must decode, and carries no comment.
    auto key = decode_private(info.pem, passphrase);
    if (!key) return std::unexpected(key.error());
    if (auto described = detail::describe(key->get(), {}, info); !described) return std::unexpected(described.error());
    info.has_passphrase = passphrase.has_value();
    return info;
}

}  // namespace kelo_ssh::keys
