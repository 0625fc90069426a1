// The key list, snippets and forward rules.

#include "collect.hpp"
#include "kelo/store/store.hpp"
#include "rows.hpp"

namespace kelo_store {

Result<std::vector<kelo_core::SshKey>> Store::list_keys() {
    std::lock_guard lock(mutex_);
    return collect_rows(conn_->query("SELECT id, label, kind, public_key, fingerprint, has_passphrase, created_at "
                                     "FROM ssh_keys ORDER BY lower(label)"),
                        key_from_row);
}

Result<std::optional<kelo_core::SshKey>> Store::get_key(std::string_view id) {
    std::lock_guard lock(mutex_);
    return first_row(conn_->query("SELECT id, label, kind, public_key, fingerprint, has_passphrase, created_at "
                                  "FROM ssh_keys WHERE id = ?1",
                                  id),
                     key_from_row);
}

Result<void> Store::upsert_key(const kelo_core::SshKey& k) {
    std::lock_guard lock(mutex_);
    return conn_->execute(
        "INSERT INTO ssh_keys (id, label, kind, public_key, fingerprint, has_passphrase, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
        "ON CONFLICT(id) DO UPDATE SET label = ?2, has_passphrase = ?6",
        k.id, k.label, k.kind, k.public_key, k.fingerprint, k.has_passphrase, k.created_at);
}

Result<void> Store::delete_key(std::string_view id) {
    std::lock_guard lock(mutex_);
    return conn_->execute("DELETE FROM ssh_keys WHERE id = ?1", id);
}

Result<std::vector<kelo_core::Snippet>> Store::list_snippets() {
    std::lock_guard lock(mutex_);
    return collect_rows(
        conn_->query("SELECT id, name, command, created_at, updated_at FROM snippets ORDER BY lower(name)"),
        snippet_from_row);
}

Result<void> Store::upsert_snippet(const kelo_core::Snippet& s) {
    std::lock_guard lock(mutex_);
    return conn_->execute(
        "INSERT INTO snippets (id, name, command, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(id) DO UPDATE SET name = ?2, command = ?3, updated_at = ?5",
        s.id, s.name, s.command, s.created_at, s.updated_at);
}

Result<void> Store::delete_snippet(std::string_view id) {
    std::lock_guard lock(mutex_);
    return conn_->execute("DELETE FROM snippets WHERE id = ?1", id);
}

Result<std::vector<kelo_core::Forward>> Store::list_forwards() {
    std::lock_guard lock(mutex_);
    return collect_rows(conn_->query("SELECT id, label, host_id, bind_host, bind_port, dest_host, dest_port, "
                                     "created_at FROM forwards ORDER BY lower(label)"),
                        forward_from_row);
}

Result<std::optional<kelo_core::Forward>> Store::get_forward(std::string_view id) {
    std::lock_guard lock(mutex_);
    return first_row(conn_->query("SELECT id, label, host_id, bind_host, bind_port, dest_host, dest_port, "
                                  "created_at FROM forwards WHERE id = ?1",
                                  id),
                     forward_from_row);
}

Result<void> Store::upsert_forward(const kelo_core::Forward& f) {
    std::lock_guard lock(mutex_);
    return conn_->execute(
        "INSERT INTO forwards (id, label, host_id, bind_host, bind_port, dest_host, dest_port, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
        "ON CONFLICT(id) DO UPDATE SET label = ?2, host_id = ?3, bind_host = ?4, bind_port = ?5, dest_host = ?6, "
        "dest_port = ?7",
        f.id, f.label, f.host_id, f.bind_host, f.bind_port, f.dest_host, f.dest_port, f.created_at);
}

Result<void> Store::delete_forward(std::string_view id) {
    std::lock_guard lock(mutex_);
    return conn_->execute("DELETE FROM forwards WHERE id = ?1", id);
}

}  // namespace kelo_store
