#pragma once
// The native menu bar as a small model. The application describes it once; the
// shell builds the platform's menu from it.
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelo_shell {

// An item of the application's own, always enabled. Choosing it reports `id`
// to the menu-event callback. `accelerator` uses the portable syntax
// "Cmd+N", "Cmd+Shift+K", "Cmd+," (empty: none).
struct CustomItem {
    std::string id;
    std::string label;
    std::string accelerator;
};

// Standard system actions. Services, Hide, HideOthers and ShowAll have no
// meaning on Linux and are left out of the menu there.
enum class Predefined {
    About, Services, Hide, HideOthers, ShowAll, Quit,
    Undo, Redo, Cut, Copy, Paste, SelectAll,
    Minimize, Maximize, Fullscreen,
};

struct PredefinedItem {
    Predefined kind;
    std::string label;
};

struct Separator {};

struct MenuEntry;

struct Submenu {
    std::string label;
    std::vector<MenuEntry> items;
};

struct MenuEntry {
    std::variant<CustomItem, PredefinedItem, Separator, Submenu> value;
    MenuEntry(CustomItem v) : value(std::move(v)) {}
    MenuEntry(PredefinedItem v) : value(std::move(v)) {}
    MenuEntry(Separator v) : value(v) {}
    MenuEntry(Submenu v) : value(std::move(v)) {}
};

// The bar: its top-level menus in order.
using MenuBar = std::vector<Submenu>;

// Maps a portable accelerator to GTK's syntax on Linux: "Cmd" becomes
// Ctrl+Shift so that plain Ctrl keys still reach the terminal, except
// "Cmd+," which becomes Ctrl+comma. "Cmd+N" -> "<Control><Shift>n".
std::expected<std::string, std::string> linux_accelerator(std::string_view accelerator);

}  // namespace kelo_shell
