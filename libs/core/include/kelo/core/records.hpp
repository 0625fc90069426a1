#pragma once
// The plain records that the store, the commands, the SSH engine and the page
// all speak about. Records are values; they refer to each other only by id.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kelo_core {

// How a saved host signs in.
struct AuthPassword {
    bool operator==(const AuthPassword&) const = default;
};
struct AuthAgent {
    bool operator==(const AuthAgent&) const = default;
};
struct AuthKey {
    std::optional<std::string> path;    // key file; may begin with "~/"
    std::optional<std::string> key_id;  // an SshKey of the key list
    bool operator==(const AuthKey&) const = default;
};
using AuthMethod = std::variant<AuthPassword, AuthKey, AuthAgent>;

// Which secrets of a host are kept in the keyring.
struct SavedSecrets {
    bool password = false;
    bool private_key = false;
    bool passphrase = false;
    bool operator==(const SavedSecrets&) const = default;
};

struct Host {
    std::string id;
    std::string label;
    std::string hostname;
    std::uint16_t port = 22;
    std::string username;
    AuthMethod auth = AuthPassword{};
    std::optional<std::string> group;
    SavedSecrets saved_secrets;
    std::optional<std::string> os;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::optional<std::int64_t> last_used_at;
    bool operator==(const Host&) const = default;
};

struct KnownHost {
    std::string host;
    std::uint16_t port = 22;
    std::string key_type;
    std::string fingerprint;
    std::string public_key;
    std::int64_t added_at = 0;
    bool operator==(const KnownHost&) const = default;
};

struct SshKey {
    std::string id;
    std::string label;
    std::string kind;
    std::string public_key;
    std::string fingerprint;
    bool has_passphrase = false;
    std::int64_t created_at = 0;
    bool operator==(const SshKey&) const = default;
};

struct Snippet {
    std::string id;
    std::string name;
    std::string command;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool operator==(const Snippet&) const = default;
};

struct Forward {
    std::string id;
    std::string label;
    std::string host_id;
    std::string bind_host;
    std::uint16_t bind_port = 0;
    std::string dest_host;
    std::uint16_t dest_port = 0;
    std::int64_t created_at = 0;
    bool operator==(const Forward&) const = default;
};

// One entry of a remote or local directory listing.
struct FileEntry {
    std::string name;
    std::string path;
    bool is_dir = false;
    bool is_symlink = false;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;  // seconds since the epoch
    std::optional<std::string> permissions;
    bool operator==(const FileEntry&) const = default;
};

}  // namespace kelo_core
