/*
 * Reads and writes settings and snippets through the store, and copies page log lines to standard
 * error. Store failures come back as command errors. One command both creates and updates
 * snippets: it builds a full record from the input, filling in a missing id or name and the times,
 * and hands that to the store.
 */
#include "commands/misc/cmd_misc.hpp"

#include <cstdio>

#include "ipc/command_binding.hpp"
#include "kelo/core/clock.hpp"
#include "kelo/core/text.hpp"
#include "kelo/core/uuid.hpp"

namespace kelo_desktop_lib::cmd_misc {
namespace {

// Longest name made from a snippet's first line, in characters.
constexpr std::size_t auto_name_chars = 40;

std::string name_from_command(std::string_view command) {
    std::string_view first = command.substr(0, command.find('\n'));
    // The size test is true only if a newline was found, so "ls\r\npwd" gives "ls", while a single
    // line without a newline keeps its final \r.
    if (first.size() < command.size() && first.ends_with('\r')) first.remove_suffix(1);
    return std::string(kelo_core::first_code_points(first, auto_name_chars));
}

}  // namespace

CmdResult<nlohmann::json> settings_get(state::AppState& st, std::string key) {
    auto v = st.store->get_setting(key);
    if (!v) return std::unexpected(CommandError::from_chain(v.error()));
    // A setting with no stored value is returned as JSON null, not as an error.
    return v->value_or(nullptr);
}

CmdResult<void> settings_set(state::AppState& st, std::string key, run::AnyJson value) {
    auto r = st.store->set_setting(key, value.value);
    if (!r) return std::unexpected(CommandError::from_chain(r.error()));
    return {};
}

CmdResult<std::vector<kelo_core::Snippet>> snippets_list(state::AppState& st) {
    auto list = st.store->list_snippets();
    if (!list) return std::unexpected(CommandError::from_chain(list.error()));
    return std::move(*list);
}

CmdResult<kelo_core::Snippet> snippet_save(state::AppState& st, SnippetInput input) {
    if (kelo_core::trim(input.command).empty())
        return std::unexpected(CommandError::invalid("El snippet necesita un comando"));
    std::int64_t now = kelo_core::now_ms();
    std::int64_t created_at = now;
    // An id that is not in the list is no error: the snippet is saved under that id with the
    // present time as its creation time.
    if (input.id) {
        auto list = st.store->list_snippets();
        if (!list) return std::unexpected(CommandError::from_chain(list.error()));
        for (const auto& s : *list) {
            if (s.id == *input.id) {
                // The record below is built afresh, so the earlier creation time has to be carried
                // over.
                created_at = s.created_at;
                break;
            }
        }
    }
    kelo_core::Snippet snippet;
    snippet.id = input.id ? *input.id : kelo_core::new_uuid();
    snippet.name = std::string(kelo_core::trim(input.name));
    // Tested after trimming, so a name of spaces counts as missing. This must stay ahead of the
    // next line, which moves the command away.
    if (snippet.name.empty()) snippet.name = name_from_command(input.command);
    snippet.command = std::move(input.command);
    snippet.created_at = created_at;
    snippet.updated_at = now;
    if (auto r = st.store->upsert_snippet(snippet); !r) return std::unexpected(CommandError::from_chain(r.error()));
    return snippet;
}

CmdResult<void> snippet_delete(state::AppState& st, std::string id) {
    if (auto r = st.store->delete_snippet(id); !r) return std::unexpected(CommandError::from_chain(r.error()));
    return {};
}

std::nullptr_t ui_log(std::string level, std::string message) {
    std::string line = "[ui:" + level + "] " + message + "\n";
    // Written by length in one call, so a zero byte in the message does not cut the line short.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return nullptr;
}

std::nullptr_t selftest_target() { return nullptr; }

}  // namespace kelo_desktop_lib::cmd_misc
