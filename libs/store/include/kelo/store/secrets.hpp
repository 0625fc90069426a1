#pragma once
// The secrets of hosts and keys (passwords, private keys, passphrases), kept
// in the desktop keyring and never in the database. One item per owner and
// kind: service = the application identifier, account = "host:{id}:{kind}" or
// "key:{id}:{kind}". No lock here: calls go straight to the keyring from the
// calling thread. Secrets are never logged.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kelo/core/error.hpp"
#include "kelo/store/keyring.hpp"

namespace kelo_store::secrets {

using kelo_core::Result;

// Whose secret: a saved host or a key of the key list, by id.
struct SecretOwner {
    struct Host {
        std::string id;
    };
    struct Key {
        std::string id;
    };
    SecretOwner(Host h) : who(std::move(h)) {}
    SecretOwner(Key k) : who(std::move(k)) {}
    std::variant<Host, Key> who;
};

enum class SecretKind { Password, PrivateKey, Passphrase };

// "password", "private-key" or "passphrase".
std::string_view account_text(SecretKind kind);
// "host:{id}:{kind}" or "key:{id}:{kind}".
std::string account(const SecretOwner& owner, SecretKind kind);

// The item of one owner and kind ("abriendo el llavero del sistema").
Result<Entry> entry(const SecretOwner& owner, SecretKind kind, Keyring& keyring = system_keyring());

// The secret, or absent when no item exists ("leyendo del llavero del sistema").
Result<std::optional<std::string>> get(const SecretOwner& owner, SecretKind kind,
                                       Keyring& keyring = system_keyring());
// Creates the item or replaces its secret ("guardando en el llavero del sistema").
Result<void> set(const SecretOwner& owner, SecretKind kind, std::string_view secret,
                 Keyring& keyring = system_keyring());
// Removes the item; a missing item is success ("borrando del llavero del sistema").
Result<void> delete_(const SecretOwner& owner, SecretKind kind, Keyring& keyring = system_keyring());
// Deletes the password, the private key and the passphrase in this order; the
// first failure stops and is returned.
Result<void> delete_all(const SecretOwner& owner, Keyring& keyring = system_keyring());

}  // namespace kelo_store::secrets
