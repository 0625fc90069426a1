/*
 * Turns the current row of a query into a record by reading its columns by position. The readers
 * do not check each column; the row's error is tested once, before the record is handed out. A
 * host row also has two JSON columns, parsed only after that test.
 */
#include "rows.hpp"

#include "kelo/core/json.hpp"

namespace kelo_store {
namespace {

// Takes the row by reference so that it sees an error recorded by the reads before it; the filled
// record is then dropped.
template <class T>
Result<T> checked(const sqlite::ColumnReader& row, T value) {
    if (row.error()) return std::unexpected(*row.error());
    return value;
}

}  // namespace

// The indexes follow HOST_COLUMNS, not the table, so saved_secrets_json is column 10 here;
// changing that list means renumbering these reads.
Result<HostOrBadAuth> host_from_row(sqlite::ColumnReader row) {
    kelo_core::Host h;
    h.id = row.text(0);
    h.label = row.text(1);
    h.hostname = row.text(2);
    h.port = row.port(3);
    h.username = row.text(4);
    std::string auth_json = row.text(5);
    h.group = row.optional_text(6);
    h.created_at = row.integer(7);
    h.updated_at = row.integer(8);
    h.last_used_at = row.optional_integer(9);
    std::string secrets_json = row.text(10);
    h.os = row.optional_text(11);
    // Comes before the parsing, so an unreadable column is reported as such and not as bad JSON.
    if (row.error()) return std::unexpected(*row.error());

    h.saved_secrets = kelo_core::parse_saved_secrets(secrets_json).value_or(kelo_core::SavedSecrets{});
    auto auth = kelo_core::parse_auth_method(auth_json);
    // Wrapped in HostOrBadAuth so that the outer result still succeeds and a scan can tell this
    // row's failure from a failed read.
    if (!auth) return HostOrBadAuth(std::unexpected(std::move(auth.error()).context("auth_json inválido")));
    h.auth = std::move(*auth);
    return HostOrBadAuth(std::move(h));
}

Result<kelo_core::KnownHost> known_host_from_row(sqlite::ColumnReader row) {
    kelo_core::KnownHost k;
    k.host = row.text(0);
    k.port = row.port(1);
    k.key_type = row.text(2);
    k.fingerprint = row.text(3);
    k.public_key = row.text(4);
    k.added_at = row.integer(5);
    return checked(row, std::move(k));
}

Result<kelo_core::SshKey> key_from_row(sqlite::ColumnReader row) {
    kelo_core::SshKey k;
    k.id = row.text(0);
    k.label = row.text(1);
    k.kind = row.text(2);
    k.public_key = row.text(3);
    k.fingerprint = row.text(4);
    k.has_passphrase = row.boolean(5);
    k.created_at = row.integer(6);
    return checked(row, std::move(k));
}

Result<kelo_core::Snippet> snippet_from_row(sqlite::ColumnReader row) {
    kelo_core::Snippet s;
    s.id = row.text(0);
    s.name = row.text(1);
    s.command = row.text(2);
    s.created_at = row.integer(3);
    s.updated_at = row.integer(4);
    return checked(row, std::move(s));
}

// The host_id is taken as stored, without checking that such a host exists.
Result<kelo_core::Forward> forward_from_row(sqlite::ColumnReader row) {
    kelo_core::Forward f;
    f.id = row.text(0);
    f.label = row.text(1);
    f.host_id = row.text(2);
    f.bind_host = row.text(3);
    f.bind_port = row.port(4);
    f.dest_host = row.text(5);
    f.dest_port = row.port(6);
    f.created_at = row.integer(7);
    return checked(row, std::move(f));
}

}  // namespace kelo_store
