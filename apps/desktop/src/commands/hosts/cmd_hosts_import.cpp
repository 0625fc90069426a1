// Turning the hosts of the user's OpenSSH client configuration into saved
// hosts, skipping those the library already has.

#include <cstdlib>
#include <unordered_set>

#include "commands/hosts/cmd_hosts.hpp"
#include "commands/text_file.hpp"
#include "kelo/core/clock.hpp"
#include "kelo/core/text.hpp"
#include "kelo/core/uuid.hpp"
#include "kelo/import/home.hpp"
#include "kelo/import/ssh_config.hpp"

namespace kelo_desktop_lib::cmd_hosts {
namespace {

std::string default_user() {
    for (const char* name : {"USER", "USERNAME"}) {
        if (const char* v = std::getenv(name); v && kelo_core::is_valid_utf8(v)) return v;
    }
    return "root";
}

std::optional<std::string> default_key() {
    for (const char* file : {"~/.ssh/id_ed25519", "~/.ssh/id_ecdsa", "~/.ssh/id_rsa"}) {
        std::error_code ec;
        if (std::filesystem::exists(kelo_import::expand_home(file), ec)) return std::string(file);
    }
    return std::nullopt;
}

// What the saved hosts are compared by: their labels, and their address with
// port and user. Built once, so each entry is judged in constant time.
class SavedHosts {
public:
    explicit SavedHosts(const std::vector<kelo_core::Host>& saved) {
        for (const auto& h : saved) {
            labels_.insert(h.label);
            addresses_.insert(address(h.hostname, h.port, h.username));
        }
    }

    bool has(const kelo_import::ImportedHost& entry, const std::string& user) const {
        return labels_.contains(entry.alias) || addresses_.contains(address(entry.hostname, entry.port, user));
    }

private:
    // The host name's length first keeps the three parts apart, whatever they hold.
    static std::string address(std::string_view host, std::uint16_t port, std::string_view user) {
        return std::to_string(host.size()) + ':' + std::string(host) + ':' + std::to_string(port) + ':' +
               std::string(user);
    }

    std::unordered_set<std::string> labels_;
    std::unordered_set<std::string> addresses_;
};

}  // namespace

CmdResult<ImportSummary> hosts_import_ssh_config(state::AppState& st) {
    auto path = kelo_import::default_ssh_config_path();
    if (!path) return std::unexpected(CommandError::not_found("No se encontró el directorio del usuario"));

    auto text = read_text_file(*path);
    if (!text && text.error().missing) return std::unexpected(CommandError::not_found("No existe " + path->string()));
    // The file is there but cannot be used: say what is wrong with it.
    if (!text) return std::unexpected(CommandError::not_found("No se pudo leer " + path->string() + ": " + text.error().text));

    auto saved = st.store->list_hosts();
    if (!saved) return std::unexpected(CommandError::from_chain(saved.error()));
    const SavedHosts known(*saved);
    std::string fallback_user = default_user();
    std::optional<std::string> fallback_key = default_key();

    ImportSummary summary;
    std::vector<kelo_core::Host> added;
    for (auto& entry : kelo_import::parse_ssh_config(*text)) {
        std::string user = entry.user.value_or(fallback_user);
        if (known.has(entry, user)) {
            ++summary.skipped;
            continue;
        }
        kelo_core::Host host;
        host.id = kelo_core::new_uuid();
        host.label = std::move(entry.alias);
        host.hostname = std::move(entry.hostname);
        host.port = entry.port;
        host.username = std::move(user);
        if (auto key = entry.identity_file ? std::move(entry.identity_file) : fallback_key) {
            host.auth = kelo_core::AuthKey{std::move(key), std::nullopt};
        } else {
            host.auth = kelo_core::AuthPassword{};
        }
        host.group = "ssh_config";
        host.created_at = host.updated_at = kelo_core::now_ms();
        added.push_back(std::move(host));
    }
    // One transaction for the whole import: a failure adds none of them.
    if (auto r = st.store->upsert_hosts(added); !r) return std::unexpected(CommandError::from_chain(r.error()));
    summary.imported = added.size();
    return summary;
}

}  // namespace kelo_desktop_lib::cmd_hosts
