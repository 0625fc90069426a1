#pragma once
// The application's shared state behind the App handle.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <kelo/shell/app.hpp>

#include "channel_registry.hpp"
#include "outbox.hpp"
#include "request_state.hpp"

namespace kelo_shell::detail {

// The platform's window, web view and menu (gtk_native.hpp on Linux).
struct Native;
struct NativeDeleter {
    void operator()(Native* native) const;
};

struct Core {
    explicit Core(Config config_);

    // A message of the page's bridge ({kind, name, args}) with its means of
    // answering. Main thread.
    void receive(std::string_view text, ReplySink sink);
    // A fire-and-forget control message of the page (ack, close). Main thread.
    void receive_control(std::string_view text);
    // The window exists: runs the setup step, then handles the requests that
    // arrived meanwhile. False when setup failed (its message was written).
    bool finish_start();
    // The page was replaced by a new document.
    void page_changed() { channels.close_all(); }

    App handle() { return App(self.lock()); }

    Config config;
    std::weak_ptr<Core> self;
    SetupFn setup;
    CommandHandler commands;
    std::map<std::string, ServiceHandler, std::less<>> services;
    MenuHandler menu_handler;
    ChannelRegistry channels;
    std::shared_ptr<Outbox> outbox;
    std::unique_ptr<Native, NativeDeleter> native;
    std::vector<std::string> args;   // the program's command line, for a restart
    int exit_status = 0;
    bool restart_asked = false;      // the page asked for a restart, which ended the loop

private:
    struct Held {
        bool shell;
        Request request;
    };
    void dispatch(bool shell, const Request& request);

    bool ready_ = false;
    std::vector<Held> held_;
};

}  // namespace kelo_shell::detail
