#pragma once
// Item-level access to a keyring: one item per (service, account) holding a
// secret text. Errors carry the keyring's own words; a missing item is an
// ordinary result, not an error.

#include <chrono>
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
// its default collection. Safe to use from any thread; never from a thread
// that must stay responsive, since a call waits for the service.
Keyring& system_keyring();

// How long one call of the desktop keyring may wait for the service:
// reaching it, or one read, write or delete, an unlock prompt included.
// Past it the call fails ("el servicio de secretos no respondió en 30 s")
// and is cancelled. Long enough for a person to unlock a locked keyring;
// tests shorten it.
inline constexpr std::chrono::seconds default_call_limit{30};
std::chrono::milliseconds call_limit();
void set_call_limit(std::chrono::milliseconds limit);

// While it lives, this thread's keyring calls wait at least `limit`, even if
// the call limit is shorter: a call that must outwait one given up before it
// (putting back what a failed command changed) waits longer than that one did.
class AtLeastCallLimit {
public:
    explicit AtLeastCallLimit(std::chrono::milliseconds limit);
    ~AtLeastCallLimit();
    AtLeastCallLimit(const AtLeastCallLimit&) = delete;
    AtLeastCallLimit& operator=(const AtLeastCallLimit&) = delete;

private:
    std::chrono::milliseconds before_;
};

// The application ends: every keyring call waiting now gives up at once, as
// at its limit, and later ones fail without reaching the keyring. Any thread.
void abandon_calls();

}  // namespace kelo_store::secrets
