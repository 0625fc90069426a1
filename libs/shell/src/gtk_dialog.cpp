// "dialog.open" {title?, directory?, multiple?, defaultPath?}
//   -> a path, a list of paths (multiple), or null when cancelled.
#include <filesystem>
#include <string>

#include "core.hpp"
#include "gtk_native.hpp"

namespace kelo_shell::detail {
namespace {

// A missing key and a value of the wrong type both read as "", so a title of 5 gives the default
// title instead of an error.
std::string text_arg(const nlohmann::json& args, const char* key) {
    return args.is_object() && args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string();
}

bool flag_arg(const nlohmann::json& args, const char* key) {
    return args.is_object() && args.contains(key) && args[key].is_boolean() && args[key].get<bool>();
}

// Finishes what open_file_dialog started: it answers the request, deletes the heap copy made for
// the signal and drops the reference from the dialog's creation. Any response other than accept
// answers null.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* request = static_cast<Request*>(data);
    nlohmann::json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        nlohmann::json paths = nlohmann::json::array();
        for (GSList* f = files; f; f = f->next) paths.push_back(static_cast<const char*>(f->data));
        // The JSON array holds copies of the names by now, so the list and its strings can be
        // freed.
        g_slist_free_full(files, g_free);
        // The answer's shape follows the dialog's setting, not the number of files: one chosen
        // file gives ["/a"] with multiple on and "/a" with it off.
        const bool multiple = gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog));
        if (multiple) result = paths;
        else if (!paths.empty()) result = paths[0];
    }
    request->reply_ok(result);
    delete request;
    g_object_unref(dialog);
}

}  // namespace

void open_file_dialog(Core& core, const Request& request) {
    const auto& args = request.args();
    const bool directory = flag_arg(args, "directory");
    const std::string title = text_arg(args, "title");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), core.native->window ? GTK_WINDOW(core.native->window) : nullptr,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Abrir", "_Cancelar");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), flag_arg(args, "multiple"));
    // An existing directory becomes the folder shown; anything else is taken as a file to
    // preselect. With the error code, a path that cannot be examined counts as not a directory
    // instead of throwing.
    if (const std::string start = text_arg(args, "defaultPath"); !start.empty()) {
        std::error_code ec;
        if (std::filesystem::is_directory(start, ec)) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
        else gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), start.c_str());
    }
    // The dialog keeps its own reference until it answered; so does the request.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Request(request));
    // Returns without waiting for the user; the reply is sent later from on_response.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace kelo_shell::detail
