/*
 * Holds the SQL that builds the schema step by step: a new database needs both scripts, one at
 * version 1 only the second, which is index 1.
 */
#include "migrations.hpp"

namespace kelo_store {

// The array's size is schema_version, so adding a script means raising that constant too. Schema
// changes belong in a new script, because a database already at version 2 has none left to run. No
// foreign key ties forwards.host_id to hosts, so the schema itself does not remove a deleted
// host's rules.
const std::array<const char*, schema_version> MIGRATIONS = {
    // 1: saved hosts and accepted server keys.
    R"sql(
CREATE TABLE hosts (
    id TEXT PRIMARY KEY,
    label TEXT NOT NULL,
    hostname TEXT NOT NULL,
    port INTEGER NOT NULL,
    username TEXT NOT NULL,
    auth_json TEXT NOT NULL,
    group_name TEXT,
    saved_secrets_json TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    last_used_at INTEGER
);
CREATE TABLE known_hosts (
    host TEXT NOT NULL,
    port INTEGER NOT NULL,
    key_type TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    public_key TEXT NOT NULL,
    added_at INTEGER NOT NULL,
    PRIMARY KEY (host, port)
);
)sql",
    // 2: detected OS of a host; key list, snippets, forward rules, settings.
    R"sql(
ALTER TABLE hosts ADD COLUMN os TEXT;
CREATE TABLE ssh_keys (
    id TEXT PRIMARY KEY,
    label TEXT NOT NULL,
    kind TEXT NOT NULL,
    public_key TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    has_passphrase INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE TABLE snippets (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    command TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE forwards (
    id TEXT PRIMARY KEY,
    label TEXT NOT NULL,
    host_id TEXT NOT NULL,
    bind_host TEXT NOT NULL,
    bind_port INTEGER NOT NULL,
    dest_host TEXT NOT NULL,
    dest_port INTEGER NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql",
};

}  // namespace kelo_store
