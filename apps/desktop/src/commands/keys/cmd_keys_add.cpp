// Adding keys to the key list: generating, importing, and keeping them.

#include <glib.h>

#include "commands/keys/cmd_keys.hpp"
#include "commands/secret_changes.hpp"
#include "commands/text_file.hpp"
#include "kelo/core/clock.hpp"
#include "kelo/core/text.hpp"
#include "kelo/core/uuid.hpp"
#include "kelo/import/home.hpp"
#include "kelo/store/secrets.hpp"

namespace kelo_desktop_lib::cmd_keys {
namespace {

namespace secrets = kelo_store::secrets;

// "Mi  Portátil" -> "mi--portátil@kelo": trimmed, each inner white-space
// character a dash, lower case.
std::string key_comment(std::string_view label) {
    std::string_view text = kelo_core::trim(label);
    std::string dashed;
    for (const char *p = text.data(), *end = text.data() + text.size(); p < end;) {
        // GLib answers -1 for an invalid sequence and -2 for one cut off by the end of the text.
        // Both must be caught before g_utf8_next_char, which trusts the lead byte and could step
        // past the end.
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            dashed += *p++;  // not UTF-8: kept as it is
            continue;
        }
        const char* next = g_utf8_next_char(p);
        if (kelo_core::is_unicode_space(c)) {
            dashed += '-';
        } else {
            // Copies the whole character, which may be several bytes: "á" takes two, and p then
            // moves on by two.
            dashed.append(p, next);
        }
        p = next;
    }
    return kelo_core::to_lower(dashed) + "@kelo";
}

}  // namespace

CmdResult<kelo_core::SshKey> key_generate(state::AppState& st, std::string label) {
    // A blank label gives the comment "@kelo". The label itself is passed on unchanged, since
    // store_key does its own trimming.
    auto info = kelo_ssh::keys::generate_ed25519(key_comment(label));
    if (!info) return std::unexpected(CommandError::from_connect(info.error()));
    return store_key(st, label, *info, std::nullopt);
}

CmdResult<kelo_core::SshKey> key_import(state::AppState& st, std::string label, OptText private_key, OptText path,
                                        OptText passphrase) {
    std::string text;
    // Trimmed only for this test; the key text goes on exactly as it was given.
    if (private_key && !kelo_core::trim(*private_key).empty()) {
        text = std::move(*private_key);
    } else if (path) {
        auto read = read_text_file(kelo_import::expand_home(*path));
        if (!read) return std::unexpected(CommandError::invalid_key("No se pudo leer " + *path + ": " + read.error().text));
        text = std::move(*read);
    } else {
        return std::unexpected(CommandError::invalid("Pega la llave privada o elige un archivo"));
    }
    // From here on a passphrase is either absent or not empty.
    if (passphrase && passphrase->empty()) passphrase.reset();

    // Runs before anything is stored, so text that is refused here leaves the keyring and the
    // store untouched.
    auto info = kelo_ssh::keys::inspect_private(text, passphrase);
    if (!info) return std::unexpected(CommandError::from_connect(info.error()));
    return store_key(st, label, *info, passphrase);
}

CmdResult<kelo_core::SshKey> store_key(state::AppState& st, std::string_view label,
                                       const kelo_ssh::keys::KeyInfo& info, const OptText& passphrase) {
    kelo_core::SshKey key;
    // Made before the record exists, because the keyring items are filed under this id.
    key.id = kelo_core::new_uuid();
    const secrets::SecretOwner owner = secrets::SecretOwner::Key{key.id};
    SecretChanges changes;  // a new key's secrets go again unless its record is saved
    // The id is new, so `had` is false: no earlier secret is read, and undoing the change means
    // deleting the item.
    if (auto r = changes.put(owner, secrets::SecretKind::PrivateKey, info.pem, false); !r)
        return std::unexpected(CommandError::from_chain(r.error()));
    if (passphrase && !passphrase->empty()) {
        if (auto r = changes.put(owner, secrets::SecretKind::Passphrase, *passphrase, false); !r)
            return std::unexpected(CommandError::from_chain(r.error()));
    }
    std::string_view trimmed = kelo_core::trim(label);
    key.label = trimmed.empty() ? info.key_type : std::string(trimmed);
    key.kind = info.key_type;
    key.public_key = info.public_key;
    key.fingerprint = info.fingerprint;
    key.has_passphrase = info.has_passphrase;
    key.created_at = kelo_core::now_ms();
    // Returning here, as after a failed passphrase write, destroys `changes` uncommitted, and its
    // destructor then deletes the items put so far.
    if (auto r = st.store->upsert_key(key); !r) return std::unexpected(CommandError::from_chain(r.error()));
    // Must follow the save: committing sooner would leave secrets without a record if the save
    // failed.
    changes.commit();
    return key;
}

}  // namespace kelo_desktop_lib::cmd_keys
