/*
 * Turns a connection request into a signed-in SSH connection. A host id leads to the stored host
 * and the one method its settings name; without one, the quick target gets a list of methods to
 * try. Secrets typed into the request are preferred to stored ones, and they are stored only after
 * the server has accepted the connection. The host is read before connecting, and
 * remember_credentials reads its row again afterwards, because it may have been edited or deleted
 * while the user was answering questions.
 */
#include "connect/connect.hpp"

#include "commands/secret_changes.hpp"
#include "commands/text_file.hpp"
#include "kelo/core/clock.hpp"
#include "kelo/core/text.hpp"
#include "kelo/import/home.hpp"
#include "kelo/store/secrets.hpp"

namespace kelo_desktop_lib::connect {
namespace {

namespace secrets = kelo_store::secrets;
using secrets::SecretKind;
using secrets::SecretOwner;

std::unexpected<CommandError> other(const kelo_core::Error& e) { return std::unexpected(CommandError::from_chain(e)); }
std::unexpected<CommandError> invalid_key(std::string m) { return std::unexpected(CommandError::invalid_key(std::move(m))); }

using Secret = std::expected<std::optional<std::string>, CommandError>;

// Keeps two outcomes apart: an error means the lookup itself failed, while an empty optional means
// there is no such secret. Callers return the first as it is and decide for themselves what the
// second means.
Secret read_secret(const SecretOwner& owner, SecretKind kind) {
    auto s = secrets::get(owner, kind);
    if (!s) return other(s.error());
    return *s;
}

}  // namespace

CommandError needs_password() { return CommandError::needs_password("Introduce la contraseña"); }

std::expected<std::vector<kelo_ssh::Auth>, CommandError> host_auths(const kelo_core::Host& host,
                                                                    const ConnRequest& request) {
    using Methods = std::vector<kelo_ssh::Auth>;
    if (std::holds_alternative<kelo_core::AuthAgent>(host.auth)) return Methods{kelo_ssh::Auth::agent()};

    if (std::holds_alternative<kelo_core::AuthPassword>(host.auth)) {
        if (request.password) return Methods{kelo_ssh::Auth::password(*request.password)};
        // The flag spares a lookup when no password was saved. A flag whose secret has gone is
        // caught after the lookup, and both cases ask the user.
        if (!host.saved_secrets.password) return std::unexpected(needs_password());
        auto saved = read_secret(SecretOwner::Host{host.id}, SecretKind::Password);
        if (!saved) return std::unexpected(saved.error());
        if (!*saved) return std::unexpected(needs_password());
        return Methods{kelo_ssh::Auth::password(std::move(**saved))};
    }

    // std::get throws if the variant holds anything but AuthKey, so a new kind of sign-in needs
    // its own branch above this line.
    const auto& key = std::get<kelo_core::AuthKey>(host.auth);
    std::string pem;
    std::optional<std::string> stored_passphrase;
    // Shared by the two branches whose passphrase belongs to the host. It leaves stored_passphrase
    // empty when the host has none saved, which is not an error.
    auto host_passphrase = [&]() -> std::expected<void, CommandError> {
        if (!host.saved_secrets.passphrase) return {};
        auto p = read_secret(SecretOwner::Host{host.id}, SecretKind::Passphrase);
        if (!p) return std::unexpected(p.error());
        stored_passphrase = std::move(*p);
        return {};
    };
    // The first source that is set wins: the Keychain key, then the host's saved key, then the
    // path. A source that is set but fails ends the call; a host with both a key_id and a path
    // never falls back to the path.
    if (key.key_id) {
        auto k = read_secret(SecretOwner::Key{*key.key_id}, SecretKind::PrivateKey);
        if (!k) return std::unexpected(k.error());
        if (!*k) return invalid_key("La llave del Keychain ya no está en el llavero del sistema");
        pem = std::move(**k);
        // Looked up without consulting a flag, since saved_secrets describes only what is stored
        // under the host. Finding none leaves the passphrase empty.
        auto p = read_secret(SecretOwner::Key{*key.key_id}, SecretKind::Passphrase);
        if (!p) return std::unexpected(p.error());
        stored_passphrase = std::move(*p);
    } else if (host.saved_secrets.private_key) {
        auto k = read_secret(SecretOwner::Host{host.id}, SecretKind::PrivateKey);
        if (!k) return std::unexpected(k.error());
        if (!*k) return invalid_key("La llave guardada no está en el llavero del sistema");
        pem = std::move(**k);
        if (auto r = host_passphrase(); !r) return std::unexpected(r.error());
    } else if (key.path && !kelo_core::trim(*key.path).empty()) {
        auto text = read_text_file(kelo_import::expand_home(*key.path));
        if (!text) return invalid_key("No se pudo leer " + *key.path + ": " + text.error().text);
        pem = std::move(*text);
        if (auto r = host_passphrase(); !r) return std::unexpected(r.error());
    } else {
        return invalid_key("El host no tiene llave configurada");
    }
    // The test is for presence, not content: a typed passphrase that is empty still replaces the
    // stored one.
    auto passphrase = request.passphrase ? request.passphrase : stored_passphrase;
    return Methods{kelo_ssh::Auth::key(std::move(pem), std::move(passphrase))};
}

// Lists the agent first, then the default key files that can be read, then a typed password. A
// missing or unreadable file is skipped without an error: with only id_rsa present and a password
// typed, the list is agent, id_rsa, password. The typed passphrase goes with each key file.
std::vector<kelo_ssh::Auth> quick_auths(const ConnRequest& request) {
    std::vector<kelo_ssh::Auth> methods{kelo_ssh::Auth::agent()};
    for (const char* name : {"~/.ssh/id_ed25519", "~/.ssh/id_ecdsa", "~/.ssh/id_rsa"}) {
        if (auto text = read_text_file(kelo_import::expand_home(name)))
            methods.push_back(kelo_ssh::Auth::key(std::move(*text), request.passphrase));
    }
    if (request.password) methods.push_back(kelo_ssh::Auth::password(*request.password));
    return methods;
}

// Works in a fixed order: read the row, write the secrets, set the flags, commit. A failure before
// the commit returns while changes is still uncommitted, so the flags and the secrets do not drift
// apart.
std::expected<void, CommandError> remember_credentials(state::AppState& st, const kelo_core::Host& host,
                                                       const ConnRequest& request) {
    // A host deleted while its connection was made gets nothing written.
    auto current = st.store->get_host(host.id);
    if (!current) return other(current.error());
    if (!*current) return {};
    const kelo_core::SavedSecrets& had = (*current)->saved_secrets;
    kelo_core::SavedSecrets added;
    // Unless the flags below are saved, each secret written goes back to what it was.
    SecretChanges changes;
    if (request.password) {
        if (auto r = changes.put(SecretOwner::Host{host.id}, SecretKind::Password, *request.password,
                                 had.password);
            !r)
            return other(r.error());
        added.password = !request.password->empty();  // an empty one is none
    }
    if (request.passphrase) {
        const auto* key = std::get_if<kelo_core::AuthKey>(&host.auth);
        // A key of the Keychain keeps its passphrase whether or not any host counts it.
        const bool keychain = key && key->key_id;
        const SecretOwner owner =
            keychain ? SecretOwner(SecretOwner::Key{*key->key_id}) : SecretOwner(SecretOwner::Host{host.id});
        if (auto r = changes.put(owner, SecretKind::Passphrase, *request.passphrase,
                                 keychain || had.passphrase);
            !r)
            return other(r.error());
        // For a Keychain key the secret went under the key, so a flag on the host would announce a
        // passphrase that is not stored there.
        added.passphrase = !keychain && !request.passphrase->empty();
    }
    // Only the saved-secret flags of the row as it is now change: an edit
    // made while connecting stays, and a host deleted meanwhile stays deleted.
    auto exists = st.store->add_host_secret_flags(host.id, added);
    if (!exists) return other(exists.error());
    changes.commit();
    if (!*exists) {
        // Deleted while the secrets were written: the deletion found no flags
        // for them, so they are taken away here.
        for (auto [kind, written] : {std::pair{SecretKind::Password, added.password},
                                     std::pair{SecretKind::Passphrase, added.passphrase}}) {
            // Only secrets this call flagged on the host are removed. A Keychain passphrase has a
            // false flag here and stays with its key.
            if (!written) continue;
            if (auto r = secrets::delete_(SecretOwner::Host{host.id}, kind); !r) return other(r.error());
        }
    }
    return {};
}

std::expected<Opened, CommandError> open(state::AppState& st, const ConnRequest& request, PageChannelPtr on_event) {
    kelo_ssh::Target target;
    std::vector<kelo_ssh::Auth> methods;
    std::optional<kelo_core::Host> host;
    // The host id takes precedence: a request that carries both an id and a quick target uses the
    // stored host and ignores the other.
    if (!request.host_id) {
        if (!request.quick) return std::unexpected(CommandError::invalid("Falta el destino de la conexión"));
        target = {std::string(kelo_core::trim(request.quick->hostname)), request.quick->port,
                  std::string(kelo_core::trim(request.quick->username))};
        methods = quick_auths(request);
    } else {
        auto found = st.store->get_host(*request.host_id);
        if (!found) return other(found.error());
        if (!*found) return std::unexpected(CommandError::not_found("El host ya no existe"));
        // From here on a filled host also marks the connection as one to a saved host; the steps
        // after connecting test it for that.
        host = std::move(**found);
        target = {host->hostname, host->port, host->username};
        auto m = host_auths(*host, request);
        if (!m) return std::unexpected(m.error());
        methods = std::move(*m);
    }

    // Also for hosts stored before such names were refused.
    if (error::has_nul(target.host)) return std::unexpected(CommandError::invalid(error::nul_in_host));
    if (error::has_nul(target.user)) return std::unexpected(CommandError::invalid(error::nul_in_user));
    // The verifier looks up and saves keys under target.host, which is already trimmed for a quick
    // target, so " srv " and "srv" share one known-host entry.
    auto verifier = host_key_verifier(target.host, target.port, st, std::move(on_event));
    auto conn = kelo_ssh::connect(target, std::move(methods), std::move(verifier), st.connect_options);
    if (!conn) {
        // A quick target without a typed password can still sign in with one:
        // whether the server refused every method or the agent, its only
        // method then, was unusable, the page is to ask for it.
        const auto kind = conn.error().kind;
        const bool password_may_help =
            kind == kelo_ssh::ConnectError::Kind::AuthRejected || kind == kelo_ssh::ConnectError::Kind::Agent;
        // A saved host does not take this way: its rejection is returned as the connection error,
        // as is that of a quick target whose typed password was already tried.
        if (password_may_help && !host && !request.password) return std::unexpected(needs_password());
        return std::unexpected(CommandError::from_connect(conn.error()));
    }
    if (host) {
        // Reached only after a successful sign-in, so a mistyped secret is not stored. A failure
        // to store is returned in place of the connection, whereas the result of touch_host is
        // dropped.
        if (request.remember && (request.password || request.passphrase)) {
            if (auto r = remember_credentials(st, *host, request); !r) return std::unexpected(r.error());
        }
        (void)st.store->touch_host(host->id, kelo_core::now_ms());
    }
    return Opened{std::move(*conn), std::move(host)};
}

}  // namespace kelo_desktop_lib::connect
