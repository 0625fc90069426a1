/*
 * Gives each kind of item a struct of plain members, whose defaulted equality compares them all,
 * and a compile-time tuple that pairs JSON names with member pointers. The to_json template in
 * json.hpp walks that tuple, so its order is the order of the JSON object, and a member left out
 * of it compiles but never reaches the text. A member that is itself a record is written by
 * recursion. The sign-in alternatives have no tuple and go through the AuthMethod overload
 * instead. Nothing here checks values or assigns ids and times; a new record simply holds its
 * defaults.
 */
#pragma once
// The plain records that the store, the commands, the SSH engine and the page
// all speak about. Records are values; they refer to each other only by id.
// Each lists its fields with their JSON names (the page's too: page_type names
// the record there).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "kelo/core/fields.hpp"

namespace kelo_core {

// How a saved host signs in.
struct AuthPassword {
    // With no members, two of these are always equal. The operator is still needed, since
    // comparing AuthMethod values requires one on every alternative.
    bool operator==(const AuthPassword&) const = default;
};
struct AuthAgent {
    bool operator==(const AuthAgent&) const = default;
};
// Both members are optional and the type does not tie them together, so neither or both may be
// set; code that reads a key has to allow for that.
struct AuthKey {
    std::optional<std::string> path;    // key file; may begin with "~/"
    std::optional<std::string> key_id;  // an SshKey of the key list
    bool operator==(const AuthKey&) const = default;
};
using AuthMethod = std::variant<AuthPassword, AuthKey, AuthAgent>;

// Which secrets of a host are kept in the keyring.
struct SavedSecrets {
    // These flags only say that a secret exists; the secret itself has no place in the record.
    bool password = false;
    bool private_key = false;
    bool passphrase = false;
    bool operator==(const SavedSecrets&) const = default;

    static constexpr const char* page_type = "SavedSecrets";
    // The store keeps texts with these names and reads them back, so renaming one here also
    // affects texts that are already saved.
    static constexpr std::tuple fields{
        field("password", &SavedSecrets::password),
        field("privateKey", &SavedSecrets::private_key),
        field("passphrase", &SavedSecrets::passphrase),
    };
};

struct Host {
    std::string id;
    std::string label;
    std::string hostname;
    std::uint16_t port = 22;
    std::string username;
    // The variant holds exactly one way to sign in, and hosts with different alternatives compare
    // unequal.
    AuthMethod auth = AuthPassword{};
    std::optional<std::string> group;
    SavedSecrets saved_secrets;
    std::optional<std::string> os;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    // Empty is distinct from 0: it is written as null, and the member stays present in the JSON.
    std::optional<std::int64_t> last_used_at;
    // Timestamps count too, so two hosts that differ only in updated_at are not equal.
    bool operator==(const Host&) const = default;

    static constexpr const char* page_type = "Host";
    // A default Host begins with "id":"" and has "port":22, "group":null and, last,
    // "lastUsedAt":null. The nested savedSecrets becomes an object with its three flags.
    static constexpr std::tuple fields{
        field("id", &Host::id),
        field("label", &Host::label),
        field("hostname", &Host::hostname),
        field("port", &Host::port),
        field("username", &Host::username),
        field("auth", &Host::auth),
        field("group", &Host::group),
        field("savedSecrets", &Host::saved_secrets),
        field("os", &Host::os),
        field("createdAt", &Host::created_at),
        field("updatedAt", &Host::updated_at),
        field("lastUsedAt", &Host::last_used_at),
    };
};

struct KnownHost {
    std::string host;
    std::uint16_t port = 22;
    std::string key_type;
    std::string fingerprint;
    std::string public_key;
    std::int64_t added_at = 0;
    bool operator==(const KnownHost&) const = default;

    static constexpr const char* page_type = "KnownHost";
    static constexpr std::tuple fields{
        field("host", &KnownHost::host),
        field("port", &KnownHost::port),
        field("keyType", &KnownHost::key_type),
        field("fingerprint", &KnownHost::fingerprint),
        field("publicKey", &KnownHost::public_key),
        field("addedAt", &KnownHost::added_at),
    };
};

// Holds the public half and a passphrase flag but no private key, so JSON made from this record
// cannot carry one.
struct SshKey {
    std::string id;
    std::string label;
    std::string kind;
    std::string public_key;
    std::string fingerprint;
    bool has_passphrase = false;
    std::int64_t created_at = 0;
    bool operator==(const SshKey&) const = default;

    static constexpr const char* page_type = "SshKey";
    static constexpr std::tuple fields{
        field("id", &SshKey::id),
        field("label", &SshKey::label),
        field("kind", &SshKey::kind),
        field("publicKey", &SshKey::public_key),
        field("fingerprint", &SshKey::fingerprint),
        field("hasPassphrase", &SshKey::has_passphrase),
        field("createdAt", &SshKey::created_at),
    };
};

struct Snippet {
    std::string id;
    std::string name;
    std::string command;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool operator==(const Snippet&) const = default;

    static constexpr const char* page_type = "Snippet";
    static constexpr std::tuple fields{
        field("id", &Snippet::id),
        field("name", &Snippet::name),
        field("command", &Snippet::command),
        field("createdAt", &Snippet::created_at),
        field("updatedAt", &Snippet::updated_at),
    };
};

// Points to its host by id alone; nothing in the record ensures that such a host exists. Both
// ports start at 0, unlike the 22 of Host, so a usable destination port has to be set.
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

    static constexpr const char* page_type = "Forward";
    static constexpr std::tuple fields{
        field("id", &Forward::id),
        field("label", &Forward::label),
        field("hostId", &Forward::host_id),
        field("bindHost", &Forward::bind_host),
        field("bindPort", &Forward::bind_port),
        field("destHost", &Forward::dest_host),
        field("destPort", &Forward::dest_port),
        field("createdAt", &Forward::created_at),
    };
};

// One entry of a remote or local directory listing.
struct FileEntry {
    std::string name;
    std::string path;
    // The two flags are independent, so the type allows an entry to be both a directory and a
    // symbolic link.
    bool is_dir = false;
    bool is_symlink = false;
    std::uint64_t size = 0;
    // An unknown time is null in the JSON, which keeps it apart from 0, the epoch itself.
    std::optional<std::int64_t> modified;  // seconds since the epoch
    std::optional<std::string> permissions;
    bool operator==(const FileEntry&) const = default;

    static constexpr const char* page_type = "FileEntry";
    static constexpr std::tuple fields{
        field("name", &FileEntry::name),
        field("path", &FileEntry::path),
        field("isDir", &FileEntry::is_dir),
        field("isSymlink", &FileEntry::is_symlink),
        field("size", &FileEntry::size),
        field("modified", &FileEntry::modified),
        field("permissions", &FileEntry::permissions),
    };
};

}  // namespace kelo_core
