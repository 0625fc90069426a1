#pragma once
// Item-level access to a keyring: one item per (service, account) holding a
// secret text. Errors carry the keyring's own words; a missing item is an
// ordinary result, not an error.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kelo/core/error.hpp"

namespace kelo_store::secrets {

using kelo_core::Result;

// One addressed item, which need not exist yet.
class KeyringItem {
public:
    virtual ~KeyringItem() = default;
    virtual Result<std::optional<std::string>> get_secret() = 0;  // absent: no such item
    virtual Result<void> set_secret(std::string_view secret) = 0;  // creates or replaces
    virtual Result<bool> delete_item() = 0;                         // false: there was no such item
};

using Entry = std::unique_ptr<KeyringItem>;

class Keyring {
public:
    virtual ~Keyring() = default;
    // Reaches the keyring and addresses one item; fails when the keyring
    // cannot be reached.
    virtual Result<Entry> item(const std::string& service, const std::string& account) = 0;
};

// The desktop keyring: the Secret Service on the session bus, new items in
// its default collection. Safe to use from any thread.
Keyring& system_keyring();

}  // namespace kelo_store::secrets
