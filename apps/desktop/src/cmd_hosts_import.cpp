// Turning the hosts of the user's OpenSSH client configuration into saved
// hosts, skipping those the library already has.

#include <cstdlib>

#include "kelo/core/clock.hpp"
#include "kelo/core/text.hpp"
#include "kelo/core/uuid.hpp"
#include "kelo/desktop/cmd_hosts.hpp"
#include "kelo/import/home.hpp"
#include "kelo/import/ssh_config.hpp"
#include "text_file.hpp"

namespace kelo_desktop_lib::cmd_hosts {
namespace {

// The value of USER is preferred to that of USERNAME, and one that is not valid UTF-8 is passed
// over.
std::string default_user() {
    for (const char* name : {"USER", "USERNAME"}) {
        if (const char* v = std::getenv(name); v && kelo_core::is_valid_utf8(v)) return v;
    }
    return "root";
}

// The order is the preference: with id_ed25519 and id_rsa both on disk, the first is chosen. The
// path is returned with its "~", unexpanded.
std::optional<std::string> default_key() {
    for (const char* file : {"~/.ssh/id_ed25519", "~/.ssh/id_ecdsa", "~/.ssh/id_rsa"}) {
        std::error_code ec;
        // With the error code, a check that fails counts as a missing file instead of throwing.
        if (std::filesystem::exists(kelo_import::expand_home(file), ec)) return std::string(file);
    }
    return std::nullopt;
}

bool is_duplicate(const std::vector<kelo_core::Host>& saved, const kelo_import::ImportedHost& entry,
                  const std::string& user) {
    for (const auto& h : saved) {
        if (h.label == entry.alias) return true;
        if (h.hostname == entry.hostname && h.port == entry.port && h.username == user) return true;
    }
    return false;
}

}  // namespace

CmdResult<ImportSummary> hosts_import_ssh_config(state::AppState& st) {
    auto path = kelo_import::default_ssh_config_path();
    if (!path) return std::unexpected(CommandError::not_found("No se encontró el directorio del usuario"));

    auto text = read_text_file(*path);
    if (!text) return std::unexpected(CommandError::not_found("No existe " + path->string()));

    // Read once, so entries are compared with the hosts saved before this run.
    auto saved = st.store->list_hosts();
    if (!saved) return std::unexpected(CommandError::from_chain(saved.error()));
    std::string fallback_user = default_user();
    std::optional<std::string> fallback_key = default_key();

    ImportSummary summary;
    for (const auto& entry : kelo_import::parse_ssh_config(*text)) {
        // The user is settled before the comparison, which needs the name that would be saved.
        std::string user = entry.user.value_or(fallback_user);
        if (is_duplicate(*saved, entry, user)) {
            ++summary.skipped;
            continue;
        }
        kelo_core::Host host;
        host.id = kelo_core::new_uuid();
        host.label = entry.alias;
        host.hostname = entry.hostname;
        host.port = entry.port;
        host.username = std::move(user);
        if (auto key = entry.identity_file ? entry.identity_file : fallback_key) {
            host.auth = kelo_core::AuthKey{std::move(key), std::nullopt};
        } else {
            host.auth = kelo_core::AuthPassword{};
        }
        host.group = "ssh_config";
        host.created_at = host.updated_at = kelo_core::now_ms();
        // A failed write ends the import, and the hosts written before it stay.
        if (auto r = st.store->upsert_host(host); !r) return std::unexpected(CommandError::from_chain(r.error()));
        ++summary.imported;
    }
    return summary;
}

}  // namespace kelo_desktop_lib::cmd_hosts
