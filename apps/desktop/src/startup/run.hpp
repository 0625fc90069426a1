#pragma once
// Start-up: the shell's static configuration, the setup step and the event
// loop.

#include <expected>
#include <string>

#include "kelo/shell/app.hpp"
#include "kelo/shell/config.hpp"

namespace kelo_desktop_lib::run {

// Content-security policy of the page: scripts and styles from the
// application's origin only, inline style attributes, fonts and images also
// from data URLs, and no network connection of the page's own.
inline constexpr const char* content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "img-src 'self' data:; connect-src ipc:";

// The whole static configuration: identity, window, policy, updater settings
// and page files.
kelo_shell::Config inner();

// Builds and runs the application; returns the process's exit status.
int run();

}  // namespace kelo_desktop_lib::run
