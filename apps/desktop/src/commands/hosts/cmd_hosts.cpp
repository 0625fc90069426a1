/*
 * Reads and changes saved hosts, their secrets in the keyring and the known-host records. Saving
 * and duplicating follow one order: secrets are written through a SecretChanges, then the record,
 * then commit, so that a return before commit puts the secrets back. The record carries flags for
 * the secrets it has, and deleting or duplicating a host relies on those flags to decide whether
 * to go to the keyring.
 */
#include "commands/hosts/cmd_hosts.hpp"

#include "commands/secret_changes.hpp"
#include "kelo/core/clock.hpp"
#include "kelo/core/text.hpp"
#include "kelo/core/uuid.hpp"
#include "kelo/store/secrets.hpp"

namespace kelo_desktop_lib::cmd_hosts {
namespace {

namespace secrets = kelo_store::secrets;
using secrets::SecretKind;

std::unexpected<CommandError> other(const kelo_core::Error& e) { return std::unexpected(CommandError::from_chain(e)); }

secrets::SecretOwner owner_of(const std::string& host_id) { return secrets::SecretOwner::Host{host_id}; }

// Applies one secret field: absent leaves it, empty deletes it, any other
// text stores it as given.
CmdResult<void> apply_secret(SecretChanges& changes, const std::string& host_id, SecretKind kind,
                             const std::optional<std::string>& value, bool& flag) {
    // The flag is left alone with the secret. Otherwise put receives its old value, and it changes
    // only after put has succeeded.
    if (!value) return {};
    if (auto r = changes.put(owner_of(host_id), kind, *value, flag); !r) return other(r.error());
    flag = !value->empty();
    return {};
}

CmdResult<void> check_key_choice(state::AppState& st, const kelo_core::AuthKey& key, bool private_key_saved) {
    // A chosen key id decides alone: if that key is gone the save is refused, even when a path is
    // given too.
    if (key.key_id) {
        auto found = st.store->get_key(*key.key_id);
        if (!found) return other(found.error());
        if (!*found) return std::unexpected(CommandError::invalid("La llave elegida ya no existe en el Keychain"));
        return {};
    }
    // A path of blanks counts as none. The file is not looked for here.
    if (key.path && !kelo_core::trim(*key.path).empty()) return {};
    if (private_key_saved) return {};
    return std::unexpected(
        CommandError::invalid("Elige una llave del Keychain, indica la ruta o pega la llave privada"));
}

}  // namespace

CmdResult<std::vector<kelo_core::Host>> hosts_list(state::AppState& st) {
    auto list = st.store->list_hosts();
    if (!list) return other(list.error());
    return std::move(*list);
}

CmdResult<kelo_core::Host> host_save(state::AppState& st, HostInput input) {
    // The trimmed copies are checked and stored, so a field of blanks counts as missing.
    std::string hostname(kelo_core::trim(input.hostname));
    std::string username(kelo_core::trim(input.username));
    if (hostname.empty()) return std::unexpected(CommandError::invalid("Falta la dirección del host"));
    if (username.empty()) return std::unexpected(CommandError::invalid("Falta el usuario"));
    if (error::has_nul(hostname)) return std::unexpected(CommandError::invalid(error::nul_in_host));
    if (error::has_nul(username)) return std::unexpected(CommandError::invalid(error::nul_in_user));
    if (input.port == 0) return std::unexpected(CommandError::invalid("Puerto inválido"));

    std::optional<kelo_core::Host> existing;
    // An id that the store does not know is not reused: the host is saved as a new one with a
    // fresh id.
    if (input.id) {
        auto found = st.store->get_host(*input.id);
        if (!found) return other(found.error());
        existing = std::move(*found);
    }
    std::string id = existing ? existing->id : kelo_core::new_uuid();
    // Starting from the saved flags keeps those of the secrets this save does not mention.
    kelo_core::SavedSecrets flags = existing ? existing->saved_secrets : kelo_core::SavedSecrets{};

    // The key choice is checked before the keyring is touched: a refused
    // save writes no secret.
    if (const auto* key = std::get_if<kelo_core::AuthKey>(&input.auth)) {
        // Judges the state after the save. With a private key saved, an absent field gives true,
        // but an empty one, which deletes it, gives false, and then a path or key id is needed.
        const bool private_key_saved = input.private_key ? !input.private_key->empty() : flags.private_key;
        if (auto r = check_key_choice(st, *key, private_key_saved); !r) return std::unexpected(r.error());
    }

    // The record is written only once every secret is: a keyring that fails
    // or does not answer in time leaves it as it was, and the secrets already
    // changed are put back.
    SecretChanges changes;
    if (auto r = apply_secret(changes, id, SecretKind::Password, input.password, flags.password); !r)
        return std::unexpected(r.error());
    if (auto r = apply_secret(changes, id, SecretKind::PrivateKey, input.private_key, flags.private_key); !r)
        return std::unexpected(r.error());
    if (auto r = apply_secret(changes, id, SecretKind::Passphrase, input.passphrase, flags.passphrase); !r)
        return std::unexpected(r.error());

    std::int64_t now = kelo_core::now_ms();
    kelo_core::Host host;
    host.id = id;
    std::string label(kelo_core::trim(input.label));
    host.label = label.empty() ? hostname : label;
    host.port = input.port;
    host.auth = std::move(input.auth);
    // The record is built afresh, so an absent or blank group does not carry over the group saved
    // before.
    if (input.group) {
        std::string group(kelo_core::trim(*input.group));
        if (!group.empty()) host.group = std::move(group);
    }
    host.saved_secrets = flags;
    // The system found belongs to the old address, so a changed hostname drops it. This must come
    // before hostname is moved from below.
    if (existing && existing->hostname == hostname) host.os = existing->os;
    host.hostname = std::move(hostname);
    host.username = std::move(username);
    host.created_at = existing ? existing->created_at : now;
    host.updated_at = now;
    host.last_used_at = existing ? existing->last_used_at : std::nullopt;

    if (auto r = st.store->upsert_host(host); !r) return other(r.error());
    // Commit comes after the record is stored; a failed upsert returns above and the secret
    // changes are undone.
    changes.commit();
    return host;
}

CmdResult<void> host_delete(state::AppState& st, std::string id) {
    auto host = st.store->get_host(id);
    if (!host) return other(host.error());
    if (*host) {
        const auto& f = (*host)->saved_secrets;
        // Without a flag the keyring is not touched, so a host with no secrets can be deleted even
        // when the keyring fails.
        if (f.password || f.private_key || f.passphrase) {
            // Secrets go before the record: if this fails, the record remains with the flags that
            // lead to them.
            if (auto r = secrets::delete_all(owner_of(id)); !r) return other(r.error());
        }
    }
    auto rules = st.store->list_forwards();
    if (!rules) return other(rules.error());
    // The registry is keyed by rule id, so the host's forwards are found through its rules.
    for (const auto& rule : *rules) {
        if (rule.host_id != id) continue;
        // Dropping the running forward's handle outside the lock stops it.
        auto running = st.running_forwards->take(rule.id);
        running.reset();
    }
    if (auto r = st.store->delete_host(id); !r) return other(r.error());
    return {};
}

CmdResult<kelo_core::Host> host_duplicate(state::AppState& st, std::string id) {
    auto found = st.store->get_host(id);
    if (!found) return other(found.error());
    if (!*found) return std::unexpected(CommandError::not_found("El host ya no existe"));
    const kelo_core::Host& source = **found;

    std::int64_t now = kelo_core::now_ms();
    // Everything not replaced below is shared with the source, including the key choice and the
    // secret flags.
    kelo_core::Host copy = source;
    copy.id = kelo_core::new_uuid();
    copy.label = source.label + " (copia)";
    copy.created_at = now;
    copy.updated_at = now;
    copy.last_used_at.reset();

    const std::pair<bool, SecretKind> kinds[] = {{source.saved_secrets.password, SecretKind::Password},
                                                 {source.saved_secrets.private_key, SecretKind::PrivateKey},
                                                 {source.saved_secrets.passphrase, SecretKind::Passphrase}};
    SecretChanges changes;  // the copy's secrets go again unless its record is saved
    for (auto [saved, kind] : kinds) {
        if (!saved) continue;
        auto secret = secrets::get(owner_of(source.id), kind);
        if (!secret) return other(secret.error());
        if (!*secret || (*secret)->empty()) continue;
        // The last argument is false because nothing is stored yet under the copy's new id.
        if (auto r = changes.put(owner_of(copy.id), kind, **secret, false); !r) return other(r.error());
    }
    if (auto r = st.store->upsert_host(copy); !r) return other(r.error());
    changes.commit();
    return copy;
}

CmdResult<std::vector<kelo_core::KnownHost>> known_hosts_list(state::AppState& st) {
    auto list = st.store->list_known_hosts();
    if (!list) return other(list.error());
    return std::move(*list);
}

// Host and port together name the record, as one host can answer on several ports.
CmdResult<void> known_host_delete(state::AppState& st, std::string host, std::uint16_t port) {
    if (auto r = st.store->delete_known_host(host, port); !r) return other(r.error());
    return {};
}

}  // namespace kelo_desktop_lib::cmd_hosts
