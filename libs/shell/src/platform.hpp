#pragma once
// What the platform backend provides to the neutral core (gtk_*.cpp and
// wkg_*.cpp on Linux).
#include <expected>
#include <string>

#include <kelo/shell/config.hpp>
#include <kelo/shell/menu.hpp>

namespace kelo_shell::detail {

struct Core;

// Names the program after the application (its windows' class) and connects to the display.
std::expected<void, std::string> native_init(const Config& config);
// Runs the event loop; creates the window when the application is ready.
int native_run(Core& core);
void native_quit(Core& core);
// Runs the program file again in this process; returns only when that failed.
void restart_now(Core& core);
std::expected<void, std::string> native_set_menu(Core& core, const MenuBar& menu);
// Hands what the outbox holds to the page. Main thread.
void native_flush(Core& core);
// Adds the window, dialog and process services.
void add_native_services(Core& core);

}  // namespace kelo_shell::detail
