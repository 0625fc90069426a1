/*
 * Describes the native menu bar as data and registers it with the shell along with one callback. A
 * chosen item's id goes from that callback through forward_menu_event to the page. Start-up calls
 * install in its setup step, and its result becomes the result of that step.
 */
#include "startup/menu.hpp"

namespace kelo_desktop_lib::menu {

using kelo_shell::Predefined;
using kelo_shell::PredefinedItem;
using kelo_shell::Separator;
using kelo_shell::Submenu;

// All three are strings, so swapped arguments still compile: the order is id, label, shortcut.
kelo_shell::CustomItem item(std::string id, std::string label, std::string shortcut) {
    return {std::move(id), std::move(label), std::move(shortcut)};
}

// The ids are a contract with the page: choosing "Nuevo host" emits "menu" with "new-host". Labels
// can change without touching that, ids cannot.
kelo_shell::MenuBar menu_bar() {
    return {
        Submenu{"Kelo",
                {PredefinedItem{Predefined::About, "Acerca de Kelo"}, Separator{},
                 item("settings", "Ajustes\u2026", "Cmd+,"), Separator{},
                 PredefinedItem{Predefined::Services, "Servicios"}, Separator{},
                 PredefinedItem{Predefined::Hide, "Ocultar Kelo"},
                 PredefinedItem{Predefined::HideOthers, "Ocultar otros"},
                 PredefinedItem{Predefined::ShowAll, "Mostrar todo"}, Separator{},
                 PredefinedItem{Predefined::Quit, "Salir de Kelo"}}},
        Submenu{"Archivo",
                {item("new-host", "Nuevo host", "Cmd+N"), item("new-local", "Nueva terminal local", "Cmd+T"),
                 Separator{}, item("palette", "Buscar o conectar\u2026", "Cmd+K"), Separator{},
                 item("close-tab", "Cerrar pestaña", "Cmd+W")}},
        Submenu{"Edición",
                {PredefinedItem{Predefined::Undo, "Deshacer"}, PredefinedItem{Predefined::Redo, "Rehacer"},
                 Separator{}, PredefinedItem{Predefined::Cut, "Cortar"}, PredefinedItem{Predefined::Copy, "Copiar"},
                 PredefinedItem{Predefined::Paste, "Pegar"},
                 PredefinedItem{Predefined::SelectAll, "Seleccionar todo"}}},
        Submenu{"Terminal",
                {item("find", "Buscar en la terminal", "Cmd+F"), item("split", "Dividir panel", "Cmd+D")}},
        Submenu{"Ventana",
                {PredefinedItem{Predefined::Minimize, "Minimizar"}, PredefinedItem{Predefined::Maximize, "Zoom"},
                 PredefinedItem{Predefined::Fullscreen, "Pantalla completa"}}},
    };
}

void forward_menu_event(const kelo_shell::App& app, const std::string& id) { app.emit("menu", id); }

std::expected<void, std::string> install(kelo_shell::App& app) {
    // The callback captures its own copy of app, not the reference, because it is used after
    // install has returned.
    return app.set_menu(menu_bar(), [app](const std::string& id) { forward_menu_event(app, id); });
}

}  // namespace kelo_desktop_lib::menu
