// The GTK application: start-up, the event loop and its end.
#include <string>

#include "core.hpp"
#include "gtk_native.hpp"
#include "platform.hpp"
#include "program_file.hpp"

namespace kelo_shell::detail {
namespace {

void on_activate(GtkApplication*, gpointer data) {
    Core& core = *static_cast<Core*>(data);
    if (core.native->window) {  // activated again: show the window we have
        gtk_window_present(GTK_WINDOW(core.native->window));
        return;
    }
    create_main_window(core);
    if (!core.finish_start()) g_application_quit(G_APPLICATION(core.native->application));
}

void set_default_icon(const Image& icon) {
    if (icon.rgba.empty()) return;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf);   // takes its own reference
    g_object_unref(pixbuf);
}

}  // namespace

Native::~Native() {
    if (window) gtk_widget_destroy(window);
    if (context) g_object_unref(context);
    if (application) g_object_unref(application);
}

void NativeDeleter::operator()(Native* native) const { delete native; }

std::expected<void, std::string> native_init(const Config& config) {
    // The window's class (WM_CLASS on X11) is the application identifier, the
    // name its desktop entry is installed under, so the desktop groups the
    // window with the entry; on Wayland the toolkit sends the identifier itself.
    // The toolkit's start-up derives a class of its own from the program name,
    // so ours is set after it.
    g_set_prgname(config.app_id.c_str());
    g_set_application_name(config.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return std::unexpected("cannot open display " + std::string(display ? display : "(DISPLAY not set)"));
    }
    gdk_set_program_class(config.app_id.c_str());
    return {};
}

int native_run(Core& core) {
    core.native.reset(new Native);
    Native& native = *core.native;
    // The program path is read now: an update may replace the file later, and
    // a restart must run the new one.
    native.program = program_file();
    // WebKitWebDriver starts the program with its inspector server in the
    // environment; nothing else turns automation on.
    native.automation = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
    set_default_icon(core.config.icon);
    native.application = gtk_application_new(core.config.app_id.c_str(), G_APPLICATION_NON_UNIQUE);
    g_signal_connect(native.application, "activate", G_CALLBACK(on_activate), &core);
    // The program takes no command-line arguments of its own or of GApplication.
    char* argv[] = {core.args.empty() ? const_cast<char*>("kelo") : core.args[0].data(), nullptr};
    const int status = g_application_run(G_APPLICATION(native.application), 1, argv);
    return core.exit_status != 0 ? core.exit_status : status;
}

void native_quit(Core& core) {
    if (core.native && core.native->application) g_application_quit(G_APPLICATION(core.native->application));
}

}  // namespace kelo_shell::detail
