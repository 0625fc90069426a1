/*
 * Lists, renames and deletes saved keys through the store, handing its failures on as command
 * errors. Deletion first goes through the saved hosts, and continues to the key's secrets and
 * record only if none of them uses the key.
 */
#include "commands/keys/cmd_keys.hpp"

#include "kelo/core/text.hpp"
#include "kelo/store/secrets.hpp"

namespace kelo_desktop_lib::cmd_keys {
namespace {

std::unexpected<CommandError> other(const kelo_core::Error& e) { return std::unexpected(CommandError::from_chain(e)); }

}  // namespace

CmdResult<std::vector<kelo_core::SshKey>> keys_list(state::AppState& st) {
    auto keys = st.store->list_keys();
    if (!keys) return other(keys.error());
    return std::move(*keys);
}

CmdResult<kelo_core::SshKey> key_rename(state::AppState& st, std::string id, std::string label) {
    auto found = st.store->get_key(id);
    if (!found) return other(found.error());
    // Two checks are needed: the one above is a failed read, this one a read that worked but found
    // no key.
    if (!*found) return std::unexpected(CommandError::not_found("La llave ya no existe"));
    std::string trimmed(kelo_core::trim(label));
    if (trimmed.empty()) return std::unexpected(CommandError::invalid("El nombre no puede quedar vacío"));
    kelo_core::SshKey key = std::move(**found);
    key.label = std::move(trimmed);
    if (auto r = st.store->upsert_key(key); !r) return other(r.error());
    return key;
}

CmdResult<void> key_delete(state::AppState& st, std::string id) {
    auto hosts = st.store->list_hosts();
    if (!hosts) return other(hosts.error());
    std::string users;
    for (const auto& host : *hosts) {
        const auto* key = std::get_if<kelo_core::AuthKey>(&host.auth);
        // The pointer is null for a host that signs in some other way.
        if (!key || key->key_id != id) continue;
        if (!users.empty()) users += ", ";
        users += host.label;
    }
    if (!users.empty())
        return std::unexpected(
            CommandError::in_use("La usan estos hosts: " + users + ". Cámbiales la llave antes de borrarla."));
    // Secrets go before the record: if this fails, the key is still listed and its deletion can be
    // tried again.
    if (auto r = kelo_store::secrets::delete_all(kelo_store::secrets::SecretOwner::Key{id}); !r) return other(r.error());
    if (auto r = st.store->delete_key(id); !r) return other(r.error());
    return {};
}

}  // namespace kelo_desktop_lib::cmd_keys
