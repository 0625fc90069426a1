#include "kelo/store/secrets.hpp"

#include "kelo/core/identity.hpp"

namespace kelo_store::secrets {

std::string_view account_text(SecretKind kind) {
    switch (kind) {
        case SecretKind::Password: return "password";
        case SecretKind::PrivateKey: return "private-key";
        case SecretKind::Passphrase: return "passphrase";
    }
    return "";
}

std::string account(const SecretOwner& owner, SecretKind kind) {
    struct Prefix {
        std::string operator()(const SecretOwner::Host& h) const { return "host:" + h.id; }
        std::string operator()(const SecretOwner::Key& k) const { return "key:" + k.id; }
    };
    return std::visit(Prefix{}, owner.who) + ":" + std::string(account_text(kind));
}

Result<Entry> entry(const SecretOwner& owner, SecretKind kind, Keyring& keyring) {
    auto item = keyring.item(kelo_core::app_id, account(owner, kind));
    if (!item) return std::unexpected(std::move(item.error()).context("abriendo el llavero del sistema"));
    return item;
}

Result<std::optional<std::string>> get(const SecretOwner& owner, SecretKind kind, Keyring& keyring) {
    auto item = entry(owner, kind, keyring);
    if (!item) return std::unexpected(std::move(item.error()));
    auto secret = (*item)->get_secret();
    if (!secret) return std::unexpected(std::move(secret.error()).context("leyendo del llavero del sistema"));
    return secret;
}

Result<void> set(const SecretOwner& owner, SecretKind kind, std::string_view secret, Keyring& keyring) {
    auto item = entry(owner, kind, keyring);
    if (!item) return std::unexpected(std::move(item.error()));
    auto stored = (*item)->set_secret(secret);
    if (!stored) return std::unexpected(std::move(stored.error()).context("guardando en el llavero del sistema"));
    return {};
}

Result<void> delete_(const SecretOwner& owner, SecretKind kind, Keyring& keyring) {
    auto item = entry(owner, kind, keyring);
    if (!item) return std::unexpected(std::move(item.error()));
    auto deleted = (*item)->delete_item();  // false (no such item) is success too
    if (!deleted) return std::unexpected(std::move(deleted.error()).context("borrando del llavero del sistema"));
    return {};
}

Result<void> delete_all(const SecretOwner& owner, Keyring& keyring) {
    for (SecretKind kind : {SecretKind::Password, SecretKind::PrivateKey, SecretKind::Passphrase}) {
        if (auto deleted = delete_(owner, kind, keyring); !deleted) return deleted;
    }
    return {};
}

}  // namespace kelo_store::secrets
