#pragma once
// The window shell application: one native window showing the embedded page,
// the page's command bridge, application-wide events, the native menu and the
// shell's own services.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <kelo/shell/config.hpp>
#include <kelo/shell/menu.hpp>
#include <kelo/shell/request.hpp>

namespace kelo_shell {

namespace detail {
struct Core;
}

class App;

// Runs once on the main thread after the window exists (its page may already
// be loading) and before any page request is handled.
using SetupFn = std::function<std::expected<void, std::string>(App&)>;
// Every command of the page, on the main thread. Returns false when it does
// not know the name; the shell then answers "Command {name} not found". When
// it returns true it has answered or keeps a copy of the request to answer later.
using CommandHandler = std::function<bool(const Request&)>;
// A shell service the page may call through __kelo.shell(name, args).
using ServiceHandler = std::function<void(const Request&)>;
// The id of the custom menu item that was chosen, on the main thread.
using MenuHandler = std::function<void(const std::string& id)>;

// A copyable handle; copies share one application.
class App {
public:
    // Checks the configuration and connects to the display; the text says why
    // it failed.
    static std::expected<App, std::string> build(Config config);

    void on_setup(SetupFn setup);
    void on_command(CommandHandler handler);
    // Grants the page one more shell service (the updater's, for instance). The
    // built-in ones are "app.version", "window.setTheme",
    // "window.startDragging", "window.toggleMaximize", "dialog.open" and
    // "process.restart"; every other name is refused. Main thread.
    void add_service(std::string name, ServiceHandler handler);

    // Builds the native menu bar and routes custom items to `on_event`. Call it
    // on the main thread once the window exists (from the setup step).
    std::expected<void, std::string> set_menu(const MenuBar& menu, MenuHandler on_event);

    // Sends an application-wide event to the page. Any thread.
    void emit(std::string_view event, const nlohmann::json& payload) const;
    // The same with the payload already written as compact JSON text.
    void emit_text(std::string_view event, std::string_view json_text) const;
    // Runs `task` on the main thread during a later loop turn. Any thread.
    void post(std::function<void()> task) const;

    const Config& config() const;

    // Runs the event loop on the calling (main) thread until the window
    // closes. Returns the exit status: 0, or 101 after a failed setup step
    // (whose message was written to standard error).
    int run(int argc, char** argv);
    void quit() const;
    // After run() has returned and what the application started has ended:
    // when the page asked for a restart (which ended the loop), runs the
    // program file again in this process. Returns when none was asked for or
    // it failed (the failure written to standard error).
    void restart_if_asked() const;

    std::shared_ptr<detail::Core> core() const { return core_; }

private:
    friend struct detail::Core;
    explicit App(std::shared_ptr<detail::Core> core);
    std::shared_ptr<detail::Core> core_;
};

}  // namespace kelo_shell
