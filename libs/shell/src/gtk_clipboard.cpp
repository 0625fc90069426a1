// "clipboard.readText" -> the system clipboard's text ("" when it holds none).
// "clipboard.writeText" {text} -> null once the clipboard holds the text.
//
// The page reads and writes the clipboard through the shell: the web engine
// reads only owners that offer the text/plain type (many X clients offer
// UTF8_STRING alone), and refuses the page's reads unless someone grants them.
// GTK converts between every text type.
#include <string>

#include "core.hpp"
#include "gtk_native.hpp"

namespace kelo_shell::detail {
namespace {

GtkClipboard* system_clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

}  // namespace

void read_clipboard_text(Core&, const Request& request) {
    // The owner answers through the main loop; GTK gives up on one that never does.
    gtk_clipboard_request_text(
        system_clipboard(),
        [](GtkClipboard*, const gchar* text, gpointer data) {
            auto* pending = static_cast<Request*>(data);
            pending->reply_ok(text ? std::string(text) : std::string());
            delete pending;
        },
        new Request(request));
}

void write_clipboard_text(Core&, const Request& request) {
    const auto& args = request.args();
    if (!args.is_object() || !args.contains("text") || !args["text"].is_string()) {
        request.reply_err("invalid clipboard text: expected {text: string}");
        return;
    }
    const auto& text = args["text"].get_ref<const std::string&>();
    gtk_clipboard_set_text(system_clipboard(), text.data(), static_cast<gint>(text.size()));
    request.reply_ok(nullptr);
}

}  // namespace kelo_shell::detail
