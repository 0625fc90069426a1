#pragma once
// The native menu bar. Choosing one of the program's own items sends the
// application-wide event "menu" with the item's id to the page.

#include <expected>
#include <string>

#include "kelo/shell/app.hpp"
#include "kelo/shell/menu.hpp"

namespace kelo_desktop_lib::menu {

// The whole bar, in order.
kelo_shell::MenuBar menu_bar();
kelo_shell::CustomItem item(std::string id, std::string label, std::string shortcut);
void forward_menu_event(const kelo_shell::App& app, const std::string& id);
std::expected<void, std::string> install(kelo_shell::App& app);

}  // namespace kelo_desktop_lib::menu
