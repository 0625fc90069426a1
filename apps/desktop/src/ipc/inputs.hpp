/*
 * Declares the records that commands take from the page as plain structs, each carrying its page
 * type name and a tuple that ties JSON keys to members. The keys are spelled as the page writes
 * them, so privateKey fills private_key. A std::optional member is one that may be absent or null;
 * `remember` may only be absent, and the other members must be given. The structs hold values as
 * they were read, with no check of their meaning.
 */
#pragma once
// The record arguments of the commands, each declared once as its fields
// (kelo/core/fields.hpp), read by ipc/record_fields.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "ipc/record_fields.hpp"
#include "kelo/core/fields.hpp"
#include "kelo/core/records.hpp"

namespace kelo_desktop_lib {

namespace cmd_hosts {
// Holds the secrets in clear next to the host's data, so a copy of the struct copies them too.
struct HostInput {
    std::optional<std::string> id;
    std::string label;
    std::string hostname;
    // Only the value before reading: a request without a port is refused, not given 22.
    std::uint16_t port = 22;
    std::string username;
    kelo_core::AuthMethod auth;
    std::optional<std::string> group;
    std::optional<std::string> password;
    std::optional<std::string> private_key;
    std::optional<std::string> passphrase;

    // The same name stands in the shape errors, as in "invalid type: null, expected struct
    // HostInput".
    static constexpr const char* page_type = "HostInput";
    // Keep this order equal to the indexes in inputs.cpp: a record sent as an array is matched by
    // position, so "port" is element 3 in both.
    static constexpr std::tuple fields{
        kelo_core::field("id", &HostInput::id),
        kelo_core::field("label", &HostInput::label),
        kelo_core::field("hostname", &HostInput::hostname),
        kelo_core::field("port", &HostInput::port),
        kelo_core::field("username", &HostInput::username),
        kelo_core::field("auth", &HostInput::auth),
        kelo_core::field("group", &HostInput::group),
        kelo_core::field("password", &HostInput::password),
        kelo_core::field("privateKey", &HostInput::private_key),
        kelo_core::field("passphrase", &HostInput::passphrase),
    };
};
}  // namespace cmd_hosts

namespace cmd_misc {
struct SnippetInput {
    std::optional<std::string> id;
    std::string name;
    std::string command;

    static constexpr const char* page_type = "SnippetInput";
    static constexpr std::tuple fields{
        kelo_core::field("id", &SnippetInput::id),
        kelo_core::field("name", &SnippetInput::name),
        kelo_core::field("command", &SnippetInput::command),
    };
};
}  // namespace cmd_misc

namespace connect {
struct QuickTarget {
    std::string hostname;
    std::uint16_t port = 22;
    std::string username;

    static constexpr const char* page_type = "QuickTarget";
    static constexpr std::tuple fields{
        kelo_core::field("hostname", &QuickTarget::hostname),
        kelo_core::field("port", &QuickTarget::port),
        kelo_core::field("username", &QuickTarget::username),
    };
};

// One nested record, `quick`, sits inside this one; repeated names in it are looked up under a
// path of its own.
struct ConnRequest {
    std::optional<std::string> host_id;
    // Empty when the key is absent or null; an object that is present must be a complete
    // QuickTarget.
    std::optional<QuickTarget> quick;
    std::optional<std::string> password;
    std::optional<std::string> passphrase;
    bool remember = false;  // absent means false, but null is a type error

    static constexpr const char* page_type = "ConnRequest";
    static constexpr std::tuple fields{
        kelo_core::field("hostId", &ConnRequest::host_id),
        kelo_core::field("quick", &ConnRequest::quick),
        kelo_core::field("password", &ConnRequest::password),
        kelo_core::field("passphrase", &ConnRequest::passphrase),
        kelo_core::field("remember", &ConnRequest::remember),
    };
};
}  // namespace connect

namespace cmd_forwards {
struct ForwardInput {
    std::optional<std::string> id;
    std::string label;
    std::string host_id;
    std::string bind_host;
    // Zero is just the start value, as the port must be given. It can still be 0 after reading,
    // because 0 is a valid u16.
    std::uint16_t bind_port = 0;
    std::string dest_host;
    std::uint16_t dest_port = 0;

    static constexpr const char* page_type = "ForwardInput";
    // Adding a field means a new entry here, a new index in the reader and a higher count there,
    // or the array form is refused for its length.
    static constexpr std::tuple fields{
        kelo_core::field("id", &ForwardInput::id),
        kelo_core::field("label", &ForwardInput::label),
        kelo_core::field("hostId", &ForwardInput::host_id),
        kelo_core::field("bindHost", &ForwardInput::bind_host),
        kelo_core::field("bindPort", &ForwardInput::bind_port),
        kelo_core::field("destHost", &ForwardInput::dest_host),
        kelo_core::field("destPort", &ForwardInput::dest_port),
    };
};
}  // namespace cmd_forwards

}  // namespace kelo_desktop_lib
