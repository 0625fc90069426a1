// Saved hosts and accepted server keys.

#include <string>

#include "collect.hpp"
#include "kelo/core/json.hpp"
#include "kelo/store/store.hpp"
#include "rows.hpp"

namespace kelo_store {
namespace {

const std::string list_hosts_sql =
    std::string("SELECT ") + HOST_COLUMNS + " FROM hosts ORDER BY lower(coalesce(group_name, '')), lower(label)";
const std::string get_host_sql = std::string("SELECT ") + HOST_COLUMNS + " FROM hosts WHERE id = ?1";

constexpr const char* upsert_host_sql =
    "INSERT INTO hosts (id, label, hostname, port, username, auth_json, group_name, created_at, updated_at, "
    "last_used_at, saved_secrets_json, os) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
    "ON CONFLICT(id) DO UPDATE SET label = ?2, hostname = ?3, port = ?4, username = ?5, auth_json = ?6, "
    "group_name = ?7, updated_at = ?9, last_used_at = ?10, saved_secrets_json = ?11, os = ?12";

Result<void> run_upsert(sqlite::Statement& stmt, const kelo_core::Host& h) {
    auto bound = stmt.bind_all(h.id, h.label, h.hostname, h.port, h.username, kelo_core::write(h.auth), h.group,
                               h.created_at, h.updated_at, h.last_used_at, kelo_core::write(h.saved_secrets), h.os);
    if (!bound) return bound;
    return stmt.run();
}

}  // namespace

Result<std::vector<kelo_core::Host>> Store::list_hosts() {
    std::lock_guard lock(mutex_);
    auto stmt = conn_->query(list_hosts_sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    std::vector<kelo_core::Host> out;
    // A bad auth_json is noted and the scan goes on, so that a column error
    // further down still wins; the first bad auth_json is reported at the end.
    std::optional<kelo_core::Error> bad_auth;
    for (;;) {
        auto row = stmt->next();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        auto host = host_from_row(stmt->columns());
        if (!host) return std::unexpected(std::move(host.error()));
        if (!*host) {
            if (!bad_auth) bad_auth = std::move(host->error());
            continue;
        }
        out.push_back(std::move(**host));
    }
    if (bad_auth) return std::unexpected(std::move(*bad_auth));
    return out;
}

Result<std::optional<kelo_core::Host>> Store::get_host(std::string_view id) {
    std::lock_guard lock(mutex_);
    // Unwraps a bad auth_json into the lookup's error.
    return first_row(conn_->query(get_host_sql, id), [](sqlite::ColumnReader row) -> Result<kelo_core::Host> {
        auto host = host_from_row(row);
        if (!host) return std::unexpected(std::move(host.error()));
        return std::move(*host);
    });
}

Result<void> Store::upsert_host(const kelo_core::Host& h) {
    std::lock_guard lock(mutex_);
    auto stmt = conn_->prepare(upsert_host_sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    return run_upsert(*stmt, h);
}

Result<void> Store::upsert_hosts(const std::vector<kelo_core::Host>& hosts) {
    std::lock_guard lock(mutex_);
    if (auto begin = conn_->exec_batch("BEGIN IMMEDIATE"); !begin) return begin;
    auto save_all = [&]() -> Result<void> {
        auto stmt = conn_->prepare(upsert_host_sql);
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        for (const auto& h : hosts) {
            if (auto saved = run_upsert(*stmt, h); !saved) return saved;
            stmt->reset();
        }
        return conn_->exec_batch("COMMIT");
    };
    auto done = save_all();
    if (!done && conn_->in_transaction()) (void)conn_->exec_batch("ROLLBACK");
    return done;
}

Result<void> Store::delete_host(std::string_view id) {
    std::lock_guard lock(mutex_);
    if (auto gone = conn_->execute("DELETE FROM hosts WHERE id = ?1", id); !gone) return gone;
    return conn_->execute("DELETE FROM forwards WHERE host_id = ?1", id);
}

Result<void> Store::touch_host(std::string_view id, std::int64_t at_ms) {
    std::lock_guard lock(mutex_);
    return conn_->execute("UPDATE hosts SET last_used_at = ?2 WHERE id = ?1", id, at_ms);
}

Result<void> Store::set_host_os(std::string_view id, std::string_view os) {
    std::lock_guard lock(mutex_);
    return conn_->execute("UPDATE hosts SET os = ?2 WHERE id = ?1", id, os);
}

Result<bool> Store::add_host_secret_flags(std::string_view id, const kelo_core::SavedSecrets& added) {
    std::lock_guard lock(mutex_);
    auto row = first_row(conn_->query("SELECT saved_secrets_json FROM hosts WHERE id = ?1", id),
                         [](sqlite::ColumnReader c) -> Result<std::string> {
                             auto text = c.text(0);
                             if (c.error()) return std::unexpected(*c.error());
                             return text;
                         });
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return false;
    // A stored text that does not read counts as no flags, as when listing.
    auto flags = kelo_core::parse_saved_secrets(**row).value_or(kelo_core::SavedSecrets{});
    flags.password = flags.password || added.password;
    flags.private_key = flags.private_key || added.private_key;
    flags.passphrase = flags.passphrase || added.passphrase;
    if (auto r = conn_->execute("UPDATE hosts SET saved_secrets_json = ?2 WHERE id = ?1", id, kelo_core::write(flags)); !r)
        return std::unexpected(std::move(r.error()));
    return true;
}

Result<std::optional<kelo_core::KnownHost>> Store::known_host(std::string_view host, std::uint16_t port) {
    std::lock_guard lock(mutex_);
    return first_row(conn_->query("SELECT host, port, key_type, fingerprint, public_key, added_at FROM known_hosts "
                                  "WHERE host = ?1 AND port = ?2",
                                  host, port),
                     known_host_from_row);
}

Result<std::vector<kelo_core::KnownHost>> Store::list_known_hosts() {
    std::lock_guard lock(mutex_);
    return collect_rows(conn_->query("SELECT host, port, key_type, fingerprint, public_key, added_at FROM known_hosts "
                                     "ORDER BY host, port"),
                        known_host_from_row);
}

Result<void> Store::save_known_host(const kelo_core::KnownHost& k) {
    std::lock_guard lock(mutex_);
    return conn_->execute(
        "INSERT OR REPLACE INTO known_hosts (host, port, key_type, fingerprint, public_key, added_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        k.host, k.port, k.key_type, k.fingerprint, k.public_key, k.added_at);
}

Result<void> Store::delete_known_host(std::string_view host, std::uint16_t port) {
    std::lock_guard lock(mutex_);
    return conn_->execute("DELETE FROM known_hosts WHERE host = ?1 AND port = ?2", host, port);
}

}  // namespace kelo_store
