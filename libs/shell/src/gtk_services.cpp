// The shell's own services for the page: window theme, dragging, maximise,
// and the registration of the dialog, clipboard and restart services.
#include <string>

#include "core.hpp"
#include "gtk_native.hpp"
#include "platform.hpp"

namespace kelo_shell::detail {
namespace {

// Null until create_main_window has stored the window and again after its "destroy" handler clears
// it, so callers test the result first.
GtkWindow* main_window(Core& core) {
    return core.native && core.native->window ? GTK_WINDOW(core.native->window) : nullptr;
}

// {theme: "light" | "dark" | null}; null follows the system again.
void set_theme(Core&, const Request& request) {
    const auto& args = request.args();
    // A missing "theme", or arguments that are not an object, becomes a null value and so resets
    // the setting just like an explicit null.
    const auto theme = args.is_object() && args.contains("theme") ? args["theme"] : nlohmann::json();
    GtkSettings* settings = gtk_settings_get_default();
    if (theme.is_null()) gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    else if (theme == "dark") g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    else if (theme == "light") g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    else {
        // Returning here keeps the request to one reply, since reply_ok below answers the accepted
        // values.
        request.reply_err("invalid theme: expected \"light\", \"dark\" or null");
        return;
    }
    request.reply_ok(nullptr);
}

// Moves the window with the mouse button the page saw pressed.
void start_dragging(Core& core, const Request& request) {
    if (GtkWindow* window = main_window(core)) {
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
        // These are root-window coordinates, which is what gtk_window_begin_move_drag expects, not
        // a position inside the window.
        gint x = 0, y = 0;
        gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
        gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
    }
    request.reply_ok(nullptr);
}

// The state is read from GTK on each call, so a maximise done through the title bar is toggled
// correctly too. Without a window the request is still answered with success.
void toggle_maximize(Core& core, const Request& request) {
    if (GtkWindow* window = main_window(core))
        gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
    request.reply_ok(nullptr);
}

}  // namespace

void add_native_services(Core& core) {
    const auto add = [&core](const char* name, void (*service)(Core&, const Request&)) {
        // The stored closure copies the function pointer but refers to `core`, which must
        // therefore stay at its address for as long as the service can be called.
        core.services[name] = [&core, service](const Request& request) { service(core, request); };
    };
    add("window.setTheme", set_theme);
    add("window.startDragging", start_dragging);
    add("window.toggleMaximize", toggle_maximize);
    add("dialog.open", open_file_dialog);
    add("clipboard.readText", read_clipboard_text);
    add("clipboard.writeText", write_clipboard_text);
    add("process.restart", restart_program);
}

}  // namespace kelo_shell::detail
