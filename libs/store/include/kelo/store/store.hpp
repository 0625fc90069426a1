#pragma once
// The persistent store: one SQLite database file (write-ahead log, schema
// version 2) reached through one connection behind one mutex. Every operation
// holds the mutex for its whole duration, so it may be called from any thread
// and a multi-statement operation is never seen half-done. A missing row is
// never an error: lookups return an absent value, updates and deletes of a
// missing id succeed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelo/core/error.hpp"
#include "kelo/core/records.hpp"

namespace kelo_store {

using kelo_core::Result;

namespace sqlite {
class Connection;
}

class Store {
public:
    // Creates the parent directory when missing ("creando {}"), opens or
    // creates the file ("abriendo {}"), switches to write-ahead logging and
    // migrates the schema in one transaction ("migración v{}"): a failed
    // migration leaves the file as it was.
    static Result<std::shared_ptr<Store>> open(const std::filesystem::path& path);

    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Saved hosts, ordered by lower-cased group (none first), then label.
    // A row whose auth_json does not parse fails with "auth_json inválido".
    Result<std::vector<kelo_core::Host>> list_hosts();
    Result<std::optional<kelo_core::Host>> get_host(std::string_view id);
    // Insert, or overwrite every column of an existing id but created_at.
    Result<void> upsert_host(const kelo_core::Host& host);
    // The same for many hosts in one transaction: all are saved, or none.
    Result<void> upsert_hosts(const std::vector<kelo_core::Host>& hosts);
    // Removes the host and then every forward rule whose host_id is that id.
    Result<void> delete_host(std::string_view id);
    Result<void> touch_host(std::string_view id, std::int64_t at_ms);
    Result<void> set_host_os(std::string_view id, std::string_view os);
    // Sets the flags of the saved secrets that are now stored, keeping those
    // already set; false when there is no such host (never inserts one).
    Result<bool> add_host_secret_flags(std::string_view id, const kelo_core::SavedSecrets& added);

    // Accepted server keys, identified by host and port.
    Result<std::optional<kelo_core::KnownHost>> known_host(std::string_view host, std::uint16_t port);
    Result<std::vector<kelo_core::KnownHost>> list_known_hosts();  // by host (binary), then port
    Result<void> save_known_host(const kelo_core::KnownHost& known);  // replaces the whole row
    Result<void> delete_known_host(std::string_view host, std::uint16_t port);

    // The key list; an existing id keeps all but its label and passphrase flag.
    Result<std::vector<kelo_core::SshKey>> list_keys();  // by lower-cased label
    Result<std::optional<kelo_core::SshKey>> get_key(std::string_view id);
    Result<void> upsert_key(const kelo_core::SshKey& key);
    Result<void> delete_key(std::string_view id);

    // Snippets; an existing id keeps its creation time.
    Result<std::vector<kelo_core::Snippet>> list_snippets();  // by lower-cased name
    Result<void> upsert_snippet(const kelo_core::Snippet& snippet);
    Result<void> delete_snippet(std::string_view id);

    // Forward rules; an existing id keeps its creation time.
    Result<std::vector<kelo_core::Forward>> list_forwards();  // by lower-cased label
    Result<std::optional<kelo_core::Forward>> get_forward(std::string_view id);
    Result<void> upsert_forward(const kelo_core::Forward& forward);
    Result<void> delete_forward(std::string_view id);

    // Settings: any JSON value under any text key, stored compact with the
    // members of every object sorted by name. A stored text that does not
    // parse fails with "ajuste inválido"; a key never set is absent, which is
    // not the same as a stored JSON null.
    Result<std::optional<nlohmann::json>> get_setting(std::string_view key);
    Result<void> set_setting(std::string_view key, const nlohmann::json& value);

private:
    explicit Store(sqlite::Connection conn);
    // Applies the migrations to an open connection and takes it over.
    static Result<std::shared_ptr<Store>> init(sqlite::Connection conn);

    std::mutex mutex_;
    std::unique_ptr<sqlite::Connection> conn_;
};

}  // namespace kelo_store
