// The native menu bar: a GMenu model shown by the window, GActions behind it.
#include <string>

#include "core.hpp"
#include "gtk_native.hpp"
#include "platform.hpp"

namespace kelo_shell::detail {
namespace {

// One action per kind of item, told apart by its string target.
constexpr const char* kCustomAction = "kelo-menu";
constexpr const char* kEditAction = "kelo-edit";
constexpr const char* kWindowAction = "kelo-window";
constexpr const char* kAboutAction = "kelo-about";
constexpr const char* kQuitAction = "kelo-quit";

// GTK takes a single underscore in a label as the mark of a mnemonic key and shows a doubled one
// as itself, so "save_as" becomes "save__as".
std::string escape_mnemonic(const std::string& label) {
    std::string out;
    for (char c : label) {
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

// Null means that the kind is not an editing command, which sends build_menu on to its next test.
// The string returned becomes the action's target and is handed to WebKit unchanged.
const char* edit_command(Predefined kind) {
    switch (kind) {
    case Predefined::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case Predefined::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    case Predefined::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case Predefined::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case Predefined::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case Predefined::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default: return nullptr;
    }
}

// These words must match the ones compared in the window action's handler, which ignores a word it
// does not know.
const char* window_command(Predefined kind) {
    switch (kind) {
    case Predefined::Minimize: return "minimize";
    case Predefined::Maximize: return "maximize";
    case Predefined::Fullscreen: return "fullscreen";
    default: return nullptr;
    }
}

// Does nothing when the name is already registered, so setting a menu again does not register the
// actions twice. The map keeps its own reference to the action. The handler gets a plain pointer
// to core, which must therefore outlive the action.
void add_action(Core& core, const char* name, const GVariantType* parameter, GCallback activate) {
    GActionMap* map = G_ACTION_MAP(core.native->application);
    if (g_action_map_lookup_action(map, name)) return;
    GSimpleAction* action = g_simple_action_new(name, parameter);
    g_signal_connect(action, "activate", activate, &core);
    g_action_map_add_action(map, G_ACTION(action));
    g_object_unref(action);
}

void add_actions(Core& core) {
    add_action(core, kCustomAction, G_VARIANT_TYPE_STRING, G_CALLBACK(+[](GSimpleAction*, GVariant* id, gpointer d) {
                   auto& c = *static_cast<Core*>(d);
                   // The handler is looked up at each activation, so one installed after the menu
                   // was built is used too.
                   if (c.menu_handler) c.menu_handler(g_variant_get_string(id, nullptr));
               }));
    add_action(core, kEditAction, G_VARIANT_TYPE_STRING, G_CALLBACK(+[](GSimpleAction*, GVariant* cmd, gpointer d) {
                   auto& n = *static_cast<Core*>(d)->native;
                   if (n.view) webkit_web_view_execute_editing_command(n.view, g_variant_get_string(cmd, nullptr));
               }));
    add_action(core, kWindowAction, G_VARIANT_TYPE_STRING, G_CALLBACK(+[](GSimpleAction*, GVariant* cmd, gpointer d) {
                   auto& n = *static_cast<Core*>(d)->native;
                   if (!n.window) return;
                   const std::string what = g_variant_get_string(cmd, nullptr);
                   GtkWindow* w = GTK_WINDOW(n.window);
                   // Maximize and fullscreen are toggles: choosing maximize on a maximized window
                   // restores it.
                   if (what == "minimize") gtk_window_iconify(w);
                   else if (what == "maximize") gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
                   else if (what == "fullscreen") n.fullscreen ? gtk_window_unfullscreen(w) : gtk_window_fullscreen(w);
               }));
    add_action(core, kAboutAction, nullptr, G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer d) {
                   auto& c = *static_cast<Core*>(d);
                   gtk_show_about_dialog(c.native->window ? GTK_WINDOW(c.native->window) : nullptr, "program-name",
                                         c.config.product_name.c_str(), "version", c.config.version.c_str(), nullptr);
               }));
    add_action(core, kQuitAction, nullptr, G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer d) {
                   native_quit(*static_cast<Core*>(d));
               }));
}

// The caller owns the returned item. The "app." prefix is how GTK addresses actions that live on
// the application, where add_action puts them.
GMenuItem* item_with_target(const std::string& label, const char* action, const char* target) {
    GMenuItem* item = g_menu_item_new(escape_mnemonic(label).c_str(), nullptr);
    const std::string name = std::string("app.") + action;
    if (target) g_menu_item_set_action_and_target_value(item, name.c_str(), g_variant_new_string(target));
    else g_menu_item_set_action_and_target_value(item, name.c_str(), nullptr);
    return item;
}

// Builds one menu; separators become the boundaries of GMenu sections.
std::expected<GMenu*, std::string> build_menu(Core& core, const std::vector<MenuEntry>& entries) {
    // Items gather in the current section until a separator closes it: A, B, separator, C gives
    // the sections [A, B] and [C]. On success the caller owns the returned menu and must release
    // it once a parent holds it.
    GMenu* menu = g_menu_new();
    GMenu* section = g_menu_new();
    // An empty section is dropped, so leading, trailing or doubled separators leave no blank
    // group. A new section is opened each time, so there is one to release at the end.
    auto close_section = [&] {
        if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
        g_object_unref(section);
        section = g_menu_new();
    };
    // Releases only the menu and the open section; an item still being built must be released
    // before calling it.
    auto fail = [&](std::string why) -> std::expected<GMenu*, std::string> {
        g_object_unref(section);
        g_object_unref(menu);
        return std::unexpected(std::move(why));
    };
    for (const MenuEntry& entry : entries) {
        GMenuItem* item = nullptr;
        if (const auto* custom = std::get_if<CustomItem>(&entry.value)) {
            item = item_with_target(custom->label, kCustomAction, custom->id.c_str());
            if (!custom->accelerator.empty()) {
                auto accel = linux_accelerator(custom->accelerator);
                // gtk_accelerator_parse reports failure by setting the key to 0, so staying at 0
                // covers both a failed conversion and text that GTK cannot read.
                guint key = 0;
                if (accel) gtk_accelerator_parse(accel->c_str(), &key, nullptr);
                if (!accel || key == 0) {
                    g_object_unref(item);
                    return fail("menu item \"" + custom->id + "\": " +
                                (accel ? "unusable accelerator \"" + custom->accelerator + "\"" : accel.error()));
                }
                // All custom items share one action, so the shortcut has to be bound to the action
                // together with its target: id "open" gives "app.kelo-menu::open".
                gchar* detailed = g_action_print_detailed_name((std::string("app.") + kCustomAction).c_str(),
                                                               g_variant_new_string(custom->id.c_str()));
                const gchar* accels[] = {accel->c_str(), nullptr};
                gtk_application_set_accels_for_action(core.native->application, detailed, accels);
                g_free(detailed);
            }
        } else if (const auto* predefined = std::get_if<PredefinedItem>(&entry.value)) {
            const Predefined kind = predefined->kind;
            if (const char* cmd = edit_command(kind)) item = item_with_target(predefined->label, kEditAction, cmd);
            else if (const char* win = window_command(kind)) item = item_with_target(predefined->label, kWindowAction, win);
            else if (kind == Predefined::About) item = item_with_target(predefined->label, kAboutAction, nullptr);
            else if (kind == Predefined::Quit) item = item_with_target(predefined->label, kQuitAction, nullptr);
            // Services, Hide, HideOthers, ShowAll: nothing of the kind on Linux.
        } else if (std::holds_alternative<Separator>(entry.value)) {
            // item stays null here, so the separator itself adds nothing to the menu.
            close_section();
        } else {
            // Submenus are built depth first. An error inside one passes through fail at each
            // level, so every enclosing menu is released on the way out.
            const auto& sub = std::get<Submenu>(entry.value);
            auto built = build_menu(core, sub.items);
            if (!built) return fail(built.error());
            g_menu_append_submenu(section, escape_mnemonic(sub.label).c_str(), G_MENU_MODEL(*built));
            g_object_unref(*built);
        }
        // Still null after a separator, a submenu already appended above, or a predefined kind
        // with no counterpart here.
        if (item) {
            g_menu_append_item(section, item);
            g_object_unref(item);
        }
    }
    // Adds the items after the last separator; without it they would be lost. The fresh section
    // this opens is released next.
    close_section();
    g_object_unref(section);
    return menu;
}

}  // namespace

// Builds the complete bar before installing it, so when an item is refused the bar shown until
// then stays in place.
std::expected<void, std::string> native_set_menu(Core& core, const MenuBar& menu) {
    // native_run creates the application, so a menu set before that is refused.
    if (!core.native || !core.native->application) return std::unexpected(std::string("the application is not running"));
    // GTK greys out an item whose action does not exist, so the actions are registered before the
    // menu is shown.
    add_actions(core);
    GMenu* bar = g_menu_new();
    for (const Submenu& top : menu) {
        auto built = build_menu(core, top.items);
        if (!built) {
            g_object_unref(bar);
            return std::unexpected(built.error());
        }
        g_menu_append_submenu(bar, escape_mnemonic(top.label).c_str(), G_MENU_MODEL(*built));
        // The bar holds its own reference to the submenu, so the one received from build_menu is
        // dropped.
        g_object_unref(*built);
    }
    gtk_application_set_menubar(core.native->application, G_MENU_MODEL(bar));
    g_object_unref(bar);
    // GTK 3 fills an existing window's menu bar only when it is realized or
    // when this setting changes; the window exists already, so say it changed.
    g_object_notify(G_OBJECT(gtk_settings_get_default()), "gtk-shell-shows-menubar");
    return {};
}

}  // namespace kelo_shell::detail
