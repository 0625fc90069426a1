#pragma once
// The record arguments of the commands, each declared once as its fields
// (ipc/record_fields.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "ipc/record_fields.hpp"
#include "kelo/core/records.hpp"

namespace kelo_desktop_lib {

namespace cmd_hosts {
struct HostInput {
    std::optional<std::string> id;
    std::string label;
    std::string hostname;
    std::uint16_t port = 22;
    std::string username;
    kelo_core::AuthMethod auth;
    std::optional<std::string> group;
    std::optional<std::string> password;
    std::optional<std::string> private_key;
    std::optional<std::string> passphrase;

    static constexpr const char* page_type = "HostInput";
    static constexpr std::tuple fields{
        ipc::field("id", &HostInput::id),
        ipc::field("label", &HostInput::label),
        ipc::field("hostname", &HostInput::hostname),
        ipc::field("port", &HostInput::port),
        ipc::field("username", &HostInput::username),
        ipc::field("auth", &HostInput::auth),
        ipc::field("group", &HostInput::group),
        ipc::field("password", &HostInput::password),
        ipc::field("privateKey", &HostInput::private_key),
        ipc::field("passphrase", &HostInput::passphrase),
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
        ipc::field("id", &SnippetInput::id),
        ipc::field("name", &SnippetInput::name),
        ipc::field("command", &SnippetInput::command),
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
        ipc::field("hostname", &QuickTarget::hostname),
        ipc::field("port", &QuickTarget::port),
        ipc::field("username", &QuickTarget::username),
    };
};

struct ConnRequest {
    std::optional<std::string> host_id;
    std::optional<QuickTarget> quick;
    std::optional<std::string> password;
    std::optional<std::string> passphrase;
    bool remember = false;  // absent means false, but null is a type error

    static constexpr const char* page_type = "ConnRequest";
    static constexpr std::tuple fields{
        ipc::field("hostId", &ConnRequest::host_id),
        ipc::field("quick", &ConnRequest::quick),
        ipc::field("password", &ConnRequest::password),
        ipc::field("passphrase", &ConnRequest::passphrase),
        ipc::field("remember", &ConnRequest::remember),
    };
};
}  // namespace connect

namespace cmd_forwards {
struct ForwardInput {
    std::optional<std::string> id;
    std::string label;
    std::string host_id;
    std::string bind_host;
    std::uint16_t bind_port = 0;
    std::string dest_host;
    std::uint16_t dest_port = 0;

    static constexpr const char* page_type = "ForwardInput";
    static constexpr std::tuple fields{
        ipc::field("id", &ForwardInput::id),
        ipc::field("label", &ForwardInput::label),
        ipc::field("hostId", &ForwardInput::host_id),
        ipc::field("bindHost", &ForwardInput::bind_host),
        ipc::field("bindPort", &ForwardInput::bind_port),
        ipc::field("destHost", &ForwardInput::dest_host),
        ipc::field("destPort", &ForwardInput::dest_port),
    };
};
}  // namespace cmd_forwards

}  // namespace kelo_desktop_lib
