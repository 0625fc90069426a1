// The window "main": size limits, background and native decorations.
#include <cstdio>
#include <string>

#include "core.hpp"
#include "gtk_native.hpp"

namespace kelo_shell::detail {
namespace {

// The provider applies to the whole screen, so the "kelo-window" class is what confines the rules
// to this window. A colour of 18, 52, 86 is written as #123456; with two digits per part the text
// is 115 characters and fits the buffer.
void paint_background(GtkWidget* window, Rgb colour) {
    // The window shows the page's colour until the page paints; its menu bar
    // keeps the theme's own background so that its labels stay readable.
    char css[160];
    std::snprintf(css, sizeof css,
                  "window.kelo-window { background-color: #%02x%02x%02x; } "
                  "window.kelo-window menubar { background-color: @theme_bg_color; }",
                  colour.r, colour.g, colour.b);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "kelo-window");
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen keeps its own reference to the provider, so this releases just the one held here.
    g_object_unref(provider);
}

}  // namespace

void create_main_window(Core& core) {
    Native& native = *core.native;
    const WindowConfig& cfg = core.config.window;

    GtkWidget* window = gtk_application_window_new(native.application);
    native.window = window;
    // The view is a child of the window and goes with it, so both pointers are cleared together.
    // The handlers receive the address of `native`, which must outlive the window.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* n = static_cast<Native*>(data);
                         n->window = nullptr;
                         n->view = nullptr;
                     }),
                     &native);
    gtk_window_set_title(GTK_WINDOW(window), cfg.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), cfg.width, cfg.height);
    GdkGeometry limits{};
    limits.min_width = cfg.min_width;
    limits.min_height = cfg.min_height;
    // GTK reads just the fields named by the hint mask, so the zeroed maximum sizes in `limits`
    // impose nothing.
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(GTK_WINDOW(window), cfg.decorations);
    paint_background(window, cfg.background);
    // Following the reported state also catches changes that the program did not ask for. FALSE
    // lets the event reach the other handlers.
    g_signal_connect(window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
                         static_cast<Native*>(data)->fullscreen =
                             (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                         return FALSE;
                     }),
                     &native);

    native.view = create_web_view(core);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(native.view));
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));

    std::string url = cfg.url;
    // A URL without "://" is a path under the app's origin: "index.html" and "/index.html" both
    // become kOrigin + "/index.html", and an empty one becomes kOrigin + "/".
    if (url.find("://") == std::string::npos) url = std::string(kOrigin) + "/" + (url.starts_with("/") ? url.substr(1) : url);
    webkit_web_view_load_uri(native.view, url.c_str());
}

}  // namespace kelo_shell::detail
