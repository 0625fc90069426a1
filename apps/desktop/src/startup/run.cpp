#include "startup/run.hpp"

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "ipc/dispatcher.hpp"
#include "kelo/core/identity.hpp"
#include "kelo/shell/assets.hpp"
#include "kelo/shell/data_dir.hpp"
#include "kelo/shell/request.hpp"
#include "kelo/shell/updater_services.hpp"
#include "kelo/store/keyring.hpp"
#include "startup/menu.hpp"
#include "startup/shell_channel.hpp"
#include "state/state.hpp"

namespace kelo_desktop_lib::run {
namespace {

// The configuration is built on a thread of its own with a large stack.
constexpr std::size_t config_stack_bytes = 8 * 1024 * 1024;

constexpr int startup_failure_status = 101;

// Every window's default icon: 32 x 32 straight RGBA, row by row.
constexpr int icon_side = 32;
constexpr std::uint8_t icon_rgba[] = {
#include "window_icon.inc"
};
static_assert(sizeof icon_rgba == icon_side * icon_side * 4);

[[noreturn]] void fail_startup(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(startup_failure_status);
}

kelo_shell::Config build_config_on_big_stack() {
    struct Job {
        kelo_shell::Config config;
        bool done = false;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, config_stack_bytes);
    pthread_t thread;
    int err = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<Job*>(p);
            // An exception must not leave the thread: it ends start-up below.
            try {
                j->config = inner();
                j->done = true;
            } catch (...) {
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (err != 0) fail_startup(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
    pthread_join(thread, nullptr);
    if (!job.done) fail_startup("the generated configuration failed during creation");
    return std::move(job.config);
}

}  // namespace

kelo_shell::Config inner() {
    kelo_shell::Config c;
    c.app_id = kelo_core::app_id;
    c.product_name = kelo_core::product_name;
    c.version = kelo_core::version;
    c.icon = {.width = icon_side, .height = icon_side, .rgba = {std::begin(icon_rgba), std::end(icon_rgba)}};
    c.window.label = "main";
    c.window.title = kelo_core::product_name;
    c.window.url = "index.html";
    c.csp = content_security_policy;
    c.updater.endpoint = KELO_UPDATE_ENDPOINT;
    // A test environment points the updater at a server of its own; releases
    // must still carry the configured key's signature.
    if (const char* endpoint = std::getenv("KELO_UPDATER_ENDPOINT"); endpoint && *endpoint)
        c.updater.endpoint = endpoint;
    c.updater.public_key = KELO_UPDATE_PUBLIC_KEY;
    c.assets = kelo_shell::embedded_assets();
    return c;
}

int run() {
    auto app = kelo_shell::App::build(build_config_on_big_stack());
    if (!app) fail_startup("error al iniciar Kelo: " + app.error());
    // The shell's own dialog and restart services are built in; the self-updater comes third.
    if (auto updater = kelo_shell::add_updater_services(*app); !updater)
        fail_startup("error al iniciar Kelo: " + updater.error());

    int status = 0;
    {
        // Ends before the app: its tasks still reach the dispatcher and the app
        // (kept alive by the app's callbacks) while the pool joins them.
        TaskPool pool;
        auto dispatcher = std::make_shared<Dispatcher>(shell_channels(*app), pool);

        app->on_setup([dispatcher](kelo_shell::App& a) -> std::expected<void, std::string> {
            auto dir = kelo_shell::data_dir(a.config().app_id);
            if (!dir) return std::unexpected(dir.error());
            auto store = kelo_store::Store::open(*dir / "kelo.db");
            if (!store) return std::unexpected(store.error().display());
            auto state = state::AppState::create(std::move(*store));
            state->emit = [app = a](std::string_view event, std::string json_text) { app.emit_text(event, json_text); };
            dispatcher->manage(std::move(state));
            return menu::install(a);
        });
        app->on_command([dispatcher](const kelo_shell::Request& request) {
            return dispatcher->invoke_handler(request.name(), request.args_text(),
                                              [request](Outcome o) { request.reply_text(o.ok, o.json); });
        });
        status = app->run(0, nullptr);
        // The window has closed (or a restart was asked for): what still runs
        // is ended before the pool joins its tasks, so the process is gone
        // within moments.
        dispatcher->end_all();
        kelo_store::secrets::abandon_calls();
    }
    app->restart_if_asked();
    return status;
}

}  // namespace kelo_desktop_lib::run
