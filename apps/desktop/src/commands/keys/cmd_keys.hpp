#pragma once
// The user's key list: keys kept by the application (the row in the store,
// the private key and any passphrase in the system keyring), and installing
// a key's public part on a server.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ipc/error.hpp"
#include "ipc/inputs.hpp"
#include "ipc/page_channel.hpp"
#include "kelo/core/records.hpp"
#include "kelo/ssh/keys.hpp"
#include "state/state.hpp"

namespace kelo_desktop_lib::cmd_keys {

using error::CommandError;
template <class T>
using CmdResult = std::expected<T, CommandError>;
using OptText = std::optional<std::string>;

CmdResult<std::vector<kelo_core::SshKey>> keys_list(state::AppState& st);
CmdResult<kelo_core::SshKey> key_generate(state::AppState& st, std::string label);
// The key text comes from `private_key` unless it is blank, else from the
// file at `path` ("~/" is the home directory).
CmdResult<kelo_core::SshKey> key_import(state::AppState& st, std::string label, OptText private_key, OptText path,
                                        OptText passphrase);
CmdResult<kelo_core::SshKey> key_rename(state::AppState& st, std::string id, std::string label);
// Refused while a saved host signs in with the key.
CmdResult<void> key_delete(state::AppState& st, std::string id);

// Keeps a described key: its secrets in the keyring under a new id, then its
// row (labelled with the key type when the label is blank).
CmdResult<kelo_core::SshKey> store_key(state::AppState& st, std::string_view label,
                                       const kelo_ssh::keys::KeyInfo& info, const OptText& passphrase);

// Connects as the request says, adds the key's public line to the account's
// authorized_keys and disconnects. Host-key questions go to `on_event`.
CmdResult<void> key_install(state::AppState& st, std::string key_id, connect::ConnRequest request,
                            PageChannelPtr on_event);

}  // namespace kelo_desktop_lib::cmd_keys
