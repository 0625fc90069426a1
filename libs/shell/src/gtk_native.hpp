#pragma once
// The Linux backend's state: the GTK application, the window "main" and its
// web view. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include <kelo/shell/request.hpp>

namespace kelo_shell::detail {

struct Core;

struct Native {
    Native() = default;
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;
    ~Native();

    GtkApplication* application = nullptr;   // owned
    WebKitWebContext* context = nullptr;      // owned
    GtkWidget* window = nullptr;              // owned by the application
    WebKitWebView* view = nullptr;            // owned by the window
    bool automation = false;                  // launched by WebKitWebDriver
    bool fullscreen = false;
    std::string program;                      // the program file, for a restart
};

// gtk_window.cpp: creates the window and its web view and starts loading the page.
void create_main_window(Core& core);
// wkg_webview.cpp: the web view with the page bridge, the app's scheme and automation.
WebKitWebView* create_web_view(Core& core);
// wkg_scheme.cpp: serves the embedded files under the app's origin.
void register_app_scheme(Core& core, WebKitWebContext* context);
// gtk_dialog.cpp: the page's "dialog.open".
void open_file_dialog(Core& core, const Request& request);
// gtk_clipboard.cpp: the page's "clipboard.readText" and "clipboard.writeText".
void read_clipboard_text(Core& core, const Request& request);
void write_clipboard_text(Core& core, const Request& request);
// linux_restart.cpp: the page's "process.restart".
void restart_program(Core& core, const Request& request);
// bridge_script.cpp: the page's window.__kelo, injected at document start.
const char* bridge_script();

}  // namespace kelo_shell::detail
