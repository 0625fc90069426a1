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

}  // namespace

Native::~Native() {
    if (window) gtk_widget_destroy(window);
    if (context) g_object_unref(context);
    if (application) g_object_unref(application);
}

void NativeDeleter::operator()(Native* native) const { delete native; }

std::expected<void, std::string> native_init() {
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return std::unexpected("cannot open display " + std::string(display ? display : "(DISPLAY not set)"));
    }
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
