#pragma once
// The one handler of every command request from the page: recognises the
// command names, reads the arguments by key and type, runs the command on
// the calling (main) thread or as a task, and answers exactly once.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ipc/page_channel.hpp"
#include "ipc/serial_lanes.hpp"
#include "ipc/task_pool.hpp"

namespace kelo_desktop_lib::state {
struct AppState;
}

namespace kelo_desktop_lib::run {

// The answer to one request: a JSON result, or an error value as JSON (a
// {"code","message"} object, or a string for requests that could not be
// turned into a call).
struct Outcome {
    bool ok;
    std::string json;
};
using Responder = std::function<void(Outcome)>;

// The command table as its tests read it: each command, and whether it runs
// on the calling thread (the window's) rather than off it.
struct CommandPlace {
    std::string_view name;
    bool on_ui_thread;
};
std::vector<CommandPlace> command_places();

// The command table as the page must call it: each command's argument keys
// with their page (TypeScript) types, and the page type of its result.
struct CommandContract {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> args;  // key, page type
    std::string result;
    std::vector<std::string> records;  // the page interfaces of the record arguments
};
std::vector<CommandContract> command_contract();

class Dispatcher {
public:
    Dispatcher(ChannelResolver channels, TaskPool& pool);

    // Hands over the application state; before this, commands that need it
    // are answered with the "state not managed" text.
    void manage(std::shared_ptr<state::AppState> state);

    // False when the name is no command (the shell then answers
    // "Command <name> not found"). Otherwise `respond` is called exactly
    // once: before returning for a command that runs on the calling thread,
    // later from a task for the others.
    bool invoke_handler(std::string_view name, std::string_view args_json, Responder respond);

    // The application ends: what the commands started is ended (see
    // AppState::end_all), so that the pool's tasks return soon.
    void end_all();

private:
    ChannelResolver channels_;
    TaskPool& pool_;
    SerialLanes lanes_{pool_};
    SerialLanes store_lane_{pool_};  // one lane: the saved records and the keyring
    std::shared_ptr<state::AppState> state_;
    std::atomic<bool> managed_ = false;
};

}  // namespace kelo_desktop_lib::run
