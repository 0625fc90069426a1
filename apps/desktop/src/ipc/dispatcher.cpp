#include "ipc/dispatcher.hpp"

#include <algorithm>
#include <array>

#include "commands/files/cmd_files.hpp"
#include "commands/forwards/cmd_forwards.hpp"
#include "commands/hosts/cmd_hosts.hpp"
#include "commands/keys/cmd_keys.hpp"
#include "commands/misc/cmd_misc.hpp"
#include "commands/sessions/cmd_sessions.hpp"
#include "ipc/command_binding.hpp"
#include "kelo/core/text.hpp"
#include "state/state.hpp"

namespace kelo_desktop_lib::run {
namespace {

template <std::size_t N>
struct Key {
    char text[N];
    constexpr Key(const char (&v)[N]) { std::copy_n(v, N, text); }
};

template <Key... Keys>
constexpr std::array<const char*, sizeof...(Keys)> keys_of{Keys.text...};

struct Binding {
    Outcome (*run)(const Call&);
    CommandContract (*contract)();
};

// Binds a command function to its argument keys, in reading order.
template <auto Fn, Key... Keys>
constexpr Binding bound{[](const Call& call) { return call_bound<Fn>(call, keys_of<Keys...>); },
                        [] { return contract_of<Fn>(keys_of<Keys...>); }};

// Main: on the calling thread, which is the window's: only commands that
// touch nothing but memory (no disk, no keyring, no key decryption). Task: a
// task of its own. Lane: a task that runs after the earlier calls of the same
// command for the same session id (typed input keeps its order, the last size
// change lands last) while other commands and sessions go on beside it.
// Store: a task in the one lane of the saved records and the keyring, after
// the earlier changes (a save, then a delete of the same host, keep their
// order); reads of the store run as tasks of their own, so a slow keyring
// never holds up a list.
enum class Runs { Main, Task, Lane, Store };

struct Command {
    std::string_view name;
    Runs runs;
    Binding binding;
};

// Every command the page may call, with where it runs and its argument keys.
// The keys' types and the result's follow from the command function; the
// page's ui/src/api/contract.ts is written from this table.
constexpr Command commands[] = {
    {"ui_log", Runs::Main, bound<&cmd_misc::ui_log, "level", "message">},
    {"settings_get", Runs::Task, bound<&cmd_misc::settings_get, "key">},
    {"settings_set", Runs::Store, bound<&cmd_misc::settings_set, "key", "value">},
    {"snippets_list", Runs::Task, bound<&cmd_misc::snippets_list>},
    {"snippet_save", Runs::Store, bound<&cmd_misc::snippet_save, "input">},
    {"snippet_delete", Runs::Store, bound<&cmd_misc::snippet_delete, "id">},
    {"hosts_list", Runs::Task, bound<&cmd_hosts::hosts_list>},
    {"host_save", Runs::Store, bound<&cmd_hosts::host_save, "input">},
    {"host_delete", Runs::Store, bound<&cmd_hosts::host_delete, "id">},
    {"host_duplicate", Runs::Store, bound<&cmd_hosts::host_duplicate, "id">},
    {"hosts_import_ssh_config", Runs::Store, bound<&cmd_hosts::hosts_import_ssh_config>},
    {"known_hosts_list", Runs::Task, bound<&cmd_hosts::known_hosts_list>},
    {"known_host_delete", Runs::Store, bound<&cmd_hosts::known_host_delete, "host", "port">},
    {"keys_list", Runs::Task, bound<&cmd_keys::keys_list>},
    // A new key is touched by no other command before its answer: generating
    // and importing (decryption, keyring writes) run as tasks of their own.
    {"key_generate", Runs::Task, bound<&cmd_keys::key_generate, "label">},
    {"key_import", Runs::Task, bound<&cmd_keys::key_import, "label", "privateKey", "path", "passphrase">},
    {"key_rename", Runs::Store, bound<&cmd_keys::key_rename, "id", "label">},
    {"key_delete", Runs::Store, bound<&cmd_keys::key_delete, "id">},
    {"hostkey_respond", Runs::Main, bound<&cmd_sessions::hostkey_respond, "requestId", "accept">},
    {"local_join", Runs::Main, bound<&cmd_files::local_join, "dir", "name">},
    {"local_parent", Runs::Main, bound<&cmd_files::local_parent, "path">},
    {"local_home", Runs::Task, bound<&cmd_files::local_home>},
    {"forwards_list", Runs::Task, bound<&cmd_forwards::forwards_list>},
    {"forward_save", Runs::Store, bound<&cmd_forwards::forward_save, "input">},
    {"forward_delete", Runs::Store, bound<&cmd_forwards::forward_delete, "id">},
    {"forward_stop", Runs::Task, bound<&cmd_forwards::forward_stop, "id">},
    {"forwards_active", Runs::Main, bound<&cmd_forwards::forwards_active>},
    {"selftest_target", Runs::Main, bound<&cmd_misc::selftest_target>},
    {"session_open_ssh", Runs::Task,
     bound<&cmd_sessions::session_open_ssh, "request", "cols", "rows", "onData", "onEvent">},
    {"session_open_local", Runs::Task, bound<&cmd_sessions::session_open_local, "cols", "rows", "onData", "onEvent">},
    {"session_write", Runs::Lane, bound<&cmd_sessions::session_write, "id", "data">},
    {"session_resize", Runs::Lane, bound<&cmd_sessions::session_resize, "id", "cols", "rows">},
    {"session_close", Runs::Task, bound<&cmd_sessions::session_close, "id">},
    {"key_install", Runs::Task, bound<&cmd_keys::key_install, "keyId", "request", "onEvent">},
    {"sftp_open", Runs::Task, bound<&cmd_files::sftp_open, "request", "onEvent">},
    {"sftp_list", Runs::Task, bound<&cmd_files::sftp_list, "id", "path">},
    {"sftp_mkdir", Runs::Task, bound<&cmd_files::sftp_mkdir, "id", "path">},
    {"sftp_rename", Runs::Task, bound<&cmd_files::sftp_rename, "id", "from", "to">},
    {"sftp_remove", Runs::Task, bound<&cmd_files::sftp_remove, "id", "path", "isDir">},
    {"sftp_download", Runs::Task,
     bound<&cmd_files::sftp_download, "id", "remote", "isDir", "localDir", "onProgress">},
    {"sftp_upload", Runs::Task, bound<&cmd_files::sftp_upload, "id", "local", "remoteDir", "onProgress">},
    {"sftp_close", Runs::Task, bound<&cmd_files::sftp_close, "id">},
    {"local_list", Runs::Task, bound<&cmd_files::local_list, "path">},
    {"local_mkdir", Runs::Task, bound<&cmd_files::local_mkdir, "path">},
    {"local_rename", Runs::Task, bound<&cmd_files::local_rename, "from", "to">},
    {"local_remove", Runs::Task, bound<&cmd_files::local_remove, "path", "isDir">},
    {"forward_start", Runs::Task, bound<&cmd_forwards::forward_start, "id", "request", "onEvent">},
};
static_assert(std::size(commands) == 47);

// Every request is answered once, whatever the command does: an exception
// becomes its error instead of ending the process.
Outcome run_guarded(const Command& command, const Call& call) {
    try {
        return command.binding.run(call);
    } catch (const std::exception& e) {
        return {false, kelo_core::dump(error::CommandError::other("error interno: " + kelo_core::make_valid_utf8(e.what())).to_json())};
    } catch (...) {
        return {false, kelo_core::dump(error::CommandError::other("error interno").to_json())};
    }
}

const Command* find(std::string_view name) {
    for (const auto& c : commands) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

}  // namespace

std::vector<CommandPlace> command_places() {
    std::vector<CommandPlace> out;
    for (const auto& c : commands) out.push_back({c.name, c.runs == Runs::Main});
    return out;
}

std::vector<CommandContract> command_contract() {
    std::vector<CommandContract> out;
    for (const auto& c : commands) {
        out.push_back(c.binding.contract());
        out.back().name = c.name;
    }
    return out;
}

Dispatcher::Dispatcher(ChannelResolver channels, TaskPool& pool) : channels_(std::move(channels)), pool_(pool) {}

void Dispatcher::manage(std::shared_ptr<state::AppState> state) {
    state_ = std::move(state);
    managed_.store(true, std::memory_order_release);
}

bool Dispatcher::invoke_handler(std::string_view name, std::string_view args_json, Responder respond) {
    const Command* command = find(name);
    if (!command) return false;
    auto state = managed_.load(std::memory_order_acquire) ? state_ : nullptr;
    auto args = ipc::Args::parse(args_json);
    if (command->runs == Runs::Main) {
        respond(run_guarded(*command, Call{command->name, args, channels_, std::move(state)}));
        return true;
    }
    std::string lane;
    if (const nlohmann::json* id = args.find("id"); id && id->is_string())
        lane = std::string(command->name) + '/' + id->get<std::string>();
    auto task = [command, args = std::move(args), channels = channels_, state = std::move(state),
                 respond = std::move(respond)] {
        respond(run_guarded(*command, Call{command->name, args, channels, state}));
    };
    if (command->runs == Runs::Lane) {
        lanes_.spawn(lane, std::move(task));
    } else if (command->runs == Runs::Store) {
        store_lane_.spawn({}, std::move(task));
    } else {
        pool_.spawn(std::move(task));
    }
    return true;
}

void Dispatcher::end_all() {
    if (managed_.load(std::memory_order_acquire)) state_->end_all();
}

}  // namespace kelo_desktop_lib::run
