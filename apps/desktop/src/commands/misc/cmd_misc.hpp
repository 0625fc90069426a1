/*
 * Declares commands for settings, snippets and page logging. Those that use the store return a
 * value or a CommandError; the other two return only null.
 */
#pragma once
// Settings, snippets, page log lines and the self-test probe.

#include <expected>
#include <string>
#include <vector>

#include "ipc/error.hpp"
#include "ipc/inputs.hpp"
#include "kelo/core/records.hpp"
#include "state/state.hpp"

namespace kelo_desktop_lib::run {
// A declaration may take an incomplete type by value, but code that defines or calls settings_set
// needs the full definition.
struct AnyJson;
}

namespace kelo_desktop_lib::cmd_misc {

using error::CommandError;
template <class T>
using CmdResult = std::expected<T, CommandError>;

CmdResult<nlohmann::json> settings_get(state::AppState& st, std::string key);
CmdResult<void> settings_set(state::AppState& st, std::string key, run::AnyJson value);
CmdResult<std::vector<kelo_core::Snippet>> snippets_list(state::AppState& st);
CmdResult<kelo_core::Snippet> snippet_save(state::AppState& st, SnippetInput input);
CmdResult<void> snippet_delete(state::AppState& st, std::string id);
std::nullptr_t ui_log(std::string level, std::string message);
std::nullptr_t selftest_target();

}  // namespace kelo_desktop_lib::cmd_misc
