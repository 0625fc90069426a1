#pragma once
// The self-updater's services for the page: "updater.check", "updater.download"
// and "updater.install" (shapes in the page's bridge module). Each call runs
// on a thread of its own and answers when done.
#include <expected>
#include <string>

namespace kelo_shell {

class App;

// Grants the page the updater's services, configured by app.config().updater
// and comparing releases with app.config().version; an update replaces this
// process's own program file. Fails when the configuration cannot be used (an
// endpoint that is not https, a malformed key or version). Main thread.
std::expected<void, std::string> add_updater_services(App& app);

}  // namespace kelo_shell
