#pragma once
// Mapping of table rows to records, columns in the order of the queries that
// select them.

#include "kelo/core/error.hpp"
#include "kelo/core/records.hpp"
#include "sqlite.hpp"

namespace kelo_store {

using kelo_core::Result;

// The only text ever spliced into a query: the column list of every host query.
inline constexpr const char* HOST_COLUMNS =
    "id, label, hostname, port, username, auth_json, group_name, created_at, updated_at, last_used_at, "
    "saved_secrets_json, os";

// A hosts row. The outer error is a column that cannot be read, which stops
// any scan at once; the inner one is a row whose auth_json does not parse
// ("auth_json inválido"). A bad saved_secrets_json reads as no saved secrets.
using HostOrBadAuth = Result<kelo_core::Host>;
Result<HostOrBadAuth> host_from_row(sqlite::ColumnReader row);

// host, port, key_type, fingerprint, public_key, added_at
Result<kelo_core::KnownHost> known_host_from_row(sqlite::ColumnReader row);
// id, label, kind, public_key, fingerprint, has_passphrase, created_at
Result<kelo_core::SshKey> key_from_row(sqlite::ColumnReader row);
// id, name, command, created_at, updated_at
Result<kelo_core::Snippet> snippet_from_row(sqlite::ColumnReader row);
// id, label, host_id, bind_host, bind_port, dest_host, dest_port, created_at
Result<kelo_core::Forward> forward_from_row(sqlite::ColumnReader row);

}  // namespace kelo_store
