// A small program on the shell for the end-to-end tests: the shell's own
// plain-JS test page, a menu like the application's, and commands that
// exercise requests, channels and back-pressure.
//
//   --slow-setup   the setup step runs the main loop for a while, so page
//                  requests arrive before it returns
//   --fail-setup   the setup step fails
#include <gtk/gtk.h>

#include <kelo/shell/app.hpp>
#include <kelo/shell/channel.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::json;
using kelo_shell::App;
using kelo_shell::Channel;
using kelo_shell::Request;

bool has_flag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0) return true;
    return false;
}

kelo_shell::MenuBar harness_menu() {
    using namespace kelo_shell;
    return {
        Submenu{"Kelo", {PredefinedItem{Predefined::About, "Acerca de Kelo"}, Separator{},
                         CustomItem{"settings", "Ajustes…", "Cmd+,"}, Separator{},
                         PredefinedItem{Predefined::Services, "Servicios"}, Separator{},
                         PredefinedItem{Predefined::Hide, "Ocultar Kelo"}, Separator{},
                         PredefinedItem{Predefined::Quit, "Salir de Kelo"}}},
        Submenu{"Archivo", {CustomItem{"new-host", "Nuevo host", "Cmd+N"}, CustomItem{"close-tab", "Cerrar pestaña", "Cmd+W"}}},
        Submenu{"Edición", {PredefinedItem{Predefined::Copy, "Copiar"}, PredefinedItem{Predefined::Paste, "Pegar"}}},
        Submenu{"Ventana", {PredefinedItem{Predefined::Minimize, "Minimizar"},
                            PredefinedItem{Predefined::Fullscreen, "Pantalla completa"},
                            Submenu{"Más", {CustomItem{"find", "Buscar en la terminal", "Cmd+F"}}}}},
    };
}

// A key press and release queued to the window as the display would deliver
// them: GTK's accelerators see the press before the web view does.
void press_key(GdkWindow* window, guint key, GdkModifierType mods) {
    GdkDisplay* display = gdk_window_get_display(window);
    GdkKeymapKey* entries = nullptr;
    gint n = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), key, &entries, &n);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = mods;
        event->key.keyval = key;
        event->key.hardware_keycode = n > 0 ? static_cast<guint16>(entries[0].keycode) : 0;
        event->key.group = n > 0 ? static_cast<guint8>(entries[0].group) : 0;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gdk_event_put(event);
        gdk_event_free(event);
    }
    g_free(entries);
}

// Byte k of chunk n: a pattern the page can check without a copy of the data.
std::uint8_t pattern(std::size_t chunk, std::size_t k) { return static_cast<std::uint8_t>((chunk * 131 + k * 7) & 0xff); }

// Sends `count` chunks of varied sizes, each followed by a JSON note.
void stream_mixed(Channel ch, std::size_t count, std::size_t max_size) {
    for (std::size_t n = 0; n < count; ++n) {
        std::vector<std::uint8_t> chunk((n * 7919) % max_size + 1);
        for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] = pattern(n, k);
        ch.send_bytes(chunk);
        ch.send_json({{"chunk", n}, {"size", chunk.size()}});
    }
}

// Sends until the channel is behind, says so, waits for the resume and says so.
void flood(App app, Channel ch, std::size_t chunk_size) {
    // Shared with the resume callback, which the channel calls again when it
    // closes, after this function has returned.
    struct Wake {
        std::mutex m;
        std::condition_variable cv;
        bool resumed = false;
    };
    auto wake = std::make_shared<Wake>();
    ch.on_resume([app, ch, wake] {
        {
            std::lock_guard lock(wake->m);
            if (wake->resumed) return;
            wake->resumed = true;
        }
        // Said on the thread that took the page's acknowledgement, so it reaches
        // the page before the answer to anything the page asks afterwards.
        app.emit("flood", {{"state", "resumed"}, {"behind", ch.behind()}});
        wake->cv.notify_all();
    });
    const std::vector<std::uint8_t> chunk(chunk_size, 0x5a);
    std::uint64_t sent = 0;
    while (!ch.behind()) {
        if (!ch.send_bytes(chunk)) return;
        sent += chunk.size();
    }
    app.emit("flood", {{"state", "behind"}, {"sent", sent}});
    std::unique_lock lock(wake->m);
    if (!wake->cv.wait_for(lock, std::chrono::seconds(120), [&] { return wake->resumed; }))
        app.emit("flood", {{"state", "timeout"}, {"behind", ch.behind()}});
}

bool handle(App& app, bool& setup_done, const Request& r) {
    const std::string& name = r.name();
    const json& args = r.args();
    if (name == "echo") return r.reply_ok(args), true;
    if (name == "setup_done") return r.reply_ok(setup_done), true;
    if (name == "fail") return r.reply_err(json{{"code", "other"}, {"message", "falló a propósito"}}), true;
    if (name == "echo_later") {
        std::thread([r] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            r.reply_ok(r.args());
        }).detach();
        return true;
    }
    if (name == "drop") {
        std::thread([r] {}).detach();  // a task that never answers
        return true;
    }
    if (name == "press_key") {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(args.value("accel", std::string()).c_str(), &key, &mods);
        GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(g_application_get_default()));
        if (!key || !window) return r.reply_err("cannot press " + args.dump()), true;
        press_key(gtk_widget_get_window(GTK_WIDGET(window)), key, mods);
        return r.reply_ok(true), true;
    }
    if (name == "prefer_dark") {
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return r.reply_ok(static_cast<bool>(dark)), true;
    }
    if (name == "stream_json" || name == "stream_mixed" || name == "flood") {
        auto ch = Channel::from_arg(app, args.value("ch", json()));
        if (!ch) return r.reply_err("invalid args `ch` for command `" + name + "`: " + ch.error()), true;
        if (name == "stream_json") {
            const int count = args.value("count", 0);
            std::thread([c = *ch, count] {
                for (int i = 0; i < count; ++i) c.send_json({{"i", i}});
            }).detach();
        } else if (name == "stream_mixed") {
            std::thread(stream_mixed, *ch, args.value("count", std::size_t{0}), args.value("max", std::size_t{1})).detach();
        } else {
            std::thread(flood, app, *ch, args.value("chunk", std::size_t{65536})).detach();
        }
        return r.reply_ok(nullptr), true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const bool slow_setup = has_flag(argc, argv, "--slow-setup");
    const bool fail_setup = has_flag(argc, argv, "--fail-setup");

    kelo_shell::Config config;
    config.app_id = "dev.kelo.shellharness";
    config.product_name = "Kelo";
    config.version = "0.2.0";
    config.window.title = "Kelo";
    config.csp = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
                 "img-src 'self' data:; connect-src ipc: kelo://app";
    config.assets = kelo_shell::embedded_assets();

    auto built = App::build(config);
    if (!built) {
        std::fprintf(stderr, "error al iniciar Kelo: %s\n", built.error().c_str());
        return 101;
    }
    App app = *built;
    bool setup_done = false;
    app.on_setup([&](App& a) -> std::expected<void, std::string> {
        if (fail_setup) return std::unexpected(std::string("abriendo /nonexistent/kelo.db"));
        if (slow_setup) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
            while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
        }
        if (auto menu = a.set_menu(harness_menu(), [a](const std::string& id) { a.emit("menu", id); }); !menu)
            return std::unexpected(menu.error());
        setup_done = true;
        return {};
    });
    app.on_command([&](const Request& r) { return handle(app, setup_done, r); });
    const int status = app.run(argc, argv);
    app.restart_if_asked();
    return status;
}
