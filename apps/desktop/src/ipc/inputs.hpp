#pragma once
// The record arguments of the commands, read from a JSON object by field
// name (unknown names ignored, a repeated name refused) or from an array of
// exactly their fields in order.

#include <cstdint>
#include <optional>
#include <string>

#include "kelo/core/records.hpp"
#include "ipc/ipc_args.hpp"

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

    static ipc::ArgResult<HostInput> read(const nlohmann::json& v, const ipc::Args& args, const std::string& path);
};
}  // namespace cmd_hosts

namespace cmd_misc {
struct SnippetInput {
    std::optional<std::string> id;
    std::string name;
    std::string command;

    static ipc::ArgResult<SnippetInput> read(const nlohmann::json& v, const ipc::Args& args, const std::string& path);
};
}  // namespace cmd_misc

namespace connect {
struct QuickTarget {
    std::string hostname;
    std::uint16_t port = 22;
    std::string username;

    static ipc::ArgResult<QuickTarget> read(const nlohmann::json& v, const ipc::Args& args, const std::string& path);
};

struct ConnRequest {
    std::optional<std::string> host_id;
    std::optional<QuickTarget> quick;
    std::optional<std::string> password;
    std::optional<std::string> passphrase;
    bool remember = false;

    static ipc::ArgResult<ConnRequest> read(const nlohmann::json& v, const ipc::Args& args, const std::string& path);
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

    static ipc::ArgResult<ForwardInput> read(const nlohmann::json& v, const ipc::Args& args, const std::string& path);
};
}  // namespace cmd_forwards

}  // namespace kelo_desktop_lib
