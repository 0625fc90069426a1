/*
 * Declares the commands that read and change saved hosts and accepted server keys. They work on
 * the application state passed by reference and return either their value or a CommandError. The
 * import answers with counts instead of records, and the field table gives the names those counts
 * carry on the page.
 */
#pragma once
// Commands on the library of saved hosts and on accepted server keys.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "ipc/error.hpp"
#include "ipc/inputs.hpp"
#include "kelo/core/json.hpp"
#include "kelo/core/records.hpp"
#include "state/state.hpp"

namespace kelo_desktop_lib::cmd_hosts {

using error::CommandError;
template <class T>
using CmdResult = std::expected<T, CommandError>;

struct ImportSummary {
    std::uint64_t imported = 0;
    // Entries whose label, or whose address, port and user, match a saved host. Of 5 entries with
    // 2 matches, imported is 3 and skipped is 2.
    std::uint64_t skipped = 0;
    static constexpr const char* page_type = "ImportSummary";
    static constexpr std::tuple fields{kelo_core::field("imported", &ImportSummary::imported),
                                       kelo_core::field("skipped", &ImportSummary::skipped)};
};

CmdResult<std::vector<kelo_core::Host>> hosts_list(state::AppState& st);
CmdResult<kelo_core::Host> host_save(state::AppState& st, HostInput input);
CmdResult<void> host_delete(state::AppState& st, std::string id);
CmdResult<kelo_core::Host> host_duplicate(state::AppState& st, std::string id);
CmdResult<std::vector<kelo_core::KnownHost>> known_hosts_list(state::AppState& st);
CmdResult<void> known_host_delete(state::AppState& st, std::string host, std::uint16_t port);
CmdResult<ImportSummary> hosts_import_ssh_config(state::AppState& st);

}  // namespace kelo_desktop_lib::cmd_hosts
