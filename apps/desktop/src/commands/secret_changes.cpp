#include "commands/secret_changes.hpp"

#include "kelo/store/keyring.hpp"

namespace kelo_desktop_lib {

namespace secrets = kelo_store::secrets;

kelo_core::Result<void> SecretChanges::put(const secrets::SecretOwner& owner, secrets::SecretKind kind,
                                           std::string_view secret, bool had) {
    std::optional<std::string> earlier;
    if (had) {
        auto read = secrets::get(owner, kind);
        if (!read) return std::unexpected(std::move(read.error()));
        earlier = std::move(*read);
    }
    // Counted before the call: a write that fails may still land.
    touched_.push_back({owner, kind, std::move(earlier)});
    return secret.empty() ? secrets::delete_(owner, kind) : secrets::set(owner, kind, secret);
}

SecretChanges::~SecretChanges() {
    if (touched_.empty()) return;
    // The write given up on may still be under way: putting back waits as
    // long as any keyring call may. The command already failed; a failure
    // here has nobody left to tell.
    secrets::AtLeastCallLimit outwait(secrets::default_call_limit);
    for (auto it = touched_.rbegin(); it != touched_.rend(); ++it) {
        if (it->secret) {
            (void)secrets::set(it->owner, it->kind, *it->secret);
        } else {
            (void)secrets::delete_(it->owner, it->kind);
        }
    }
}

}  // namespace kelo_desktop_lib
