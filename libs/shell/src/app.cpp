/*
 * Carries the page's messages to the application's handlers and ties the application's run
 * together, from the checked configuration to exit or restart. A message enters through receive,
 * becomes a Request and goes to the one command handler or to a service found by name; until
 * finish_start has seen the setup step succeed, it waits in a queue instead. The public App
 * methods work on a shared Core, which holds the handlers, services, outbox and channels.
 */
#include <kelo/shell/app.hpp>

#include <gio/gio.h>

#include <cstdio>
#include <exception>

#include "core.hpp"
#include "envelope.hpp"
#include "kelo/core/json_scan.hpp"
#include "main_loop.hpp"
#include "platform.hpp"

namespace kelo_shell {
namespace detail {

Core::Core(Config config_) : config(std::move(config_)) {}

// The sink answers directly only while no Request exists. Once it has been moved into the
// RequestState, replies go through the Request, so the refusals have to come before that move.
void Core::receive(std::string_view text, ReplySink sink) {
    auto envelope = read_envelope(text);
    if (!envelope) {
        sink(err_answer("invalid request"));
        return;
    }
    const bool shell = envelope->kind == "shell";
    // Commands read their arguments from the page's own text; the shell's
    // services refuse a text they could not read.
    if (shell && (kelo_core::json_nesting(envelope->args) > kelo_core::max_json_nesting ||
                  !nlohmann::json::accept(envelope->args))) {
        sink(err_answer("invalid request"));
        return;
    }
    Request request(std::make_shared<RequestState>(std::move(envelope->name), std::string(envelope->args), std::move(sink)));
    // Requests wait until the setup step has returned: commands rely on what
    // it set up.
    if (!ready_) {
        held_.push_back({shell, std::move(request)});
        return;
    }
    dispatch(shell, request);
}

// Control messages have no reply path, so one that is malformed or names an unknown operation is
// dropped silently.
void Core::receive_control(std::string_view text) {
    const auto message = nlohmann::json::parse(text, nullptr, false);
    // With exceptions turned off, a parse failure yields a discarded value, which is not an object
    // and so ends here. A negative or fractional id is refused too, which makes the conversion to
    // 64 unsigned bits lossless.
    if (!message.is_object() || !message.contains("id") || !message["id"].is_number_unsigned()) return;
    const auto id = message["id"].get<std::uint64_t>();
    const auto op = message.value("op", std::string());
    if (op == "ack" && message.contains("bytes") && message["bytes"].is_number_unsigned())
        channels.ack(id, message["bytes"].get<std::uint64_t>());
    else if (op == "close")
        channels.close(id);
}

void Core::dispatch(bool shell, const Request& request) {
    // A handler's exception must not unwind into the toolkit's C frames; it
    // becomes the request's error text.
    try {
        if (!shell) {
            // A false return means the handler left the request alone, so the answer is given
            // here. An application without a command handler answers the same way.
            if (!commands || !commands(request)) request.reply_err("Command " + request.name() + " not found");
            return;
        }
        const auto service = services.find(request.name());
        if (service == services.end())
            request.reply_err("shell service " + request.name() + " is not allowed");
        else
            service->second(request);
    } catch (const std::exception& e) {
        // If the handler had already replied before it threw, this reply changes nothing, because
        // the first one wins.
        request.reply_err(std::string(e.what()));
    }
}

bool Core::finish_start() {
    if (setup) {
        App app = handle();
        auto result = setup(app);
        if (!result) {
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", result.error().c_str());
            std::fflush(stderr);
            // A failed setup leaves ready_ false and the held requests undispatched, so no command
            // runs against a half-prepared application.
            exit_status = 101;
            return false;
        }
    }
    ready_ = true;
    // The queue is moved to a local first, so the loop does not walk a member that a handler could
    // reach. Held requests are dispatched in the order they arrived.
    auto held = std::move(held_);
    held_.clear();
    for (const auto& h : held) dispatch(h.shell, h.request);
    return true;
}

}  // namespace detail

App::App(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}

// Checks run from the cheapest to the native start-up, and the Core is made only after all have
// passed, so a failure leaves no Core behind.
std::expected<App, std::string> App::build(Config config) {
    if (config.app_id.empty() || !g_application_id_is_valid(config.app_id.c_str()))
        return std::unexpected("invalid application identifier \"" + config.app_id + "\"");
    if (config.product_name.empty()) return std::unexpected(std::string("the product name is empty"));
    const auto& w = config.window;
    if (w.width < w.min_width || w.height < w.min_height || w.min_width <= 0 || w.min_height <= 0)
        return std::unexpected("window \"" + w.label + "\": size below its minimum");
    // An empty pixel buffer means no icon and skips the check. Otherwise a 32 by 32 icon needs
    // exactly 4096 bytes; widening before the multiplication keeps large sizes from overflowing
    // int.
    if (const auto& icon = config.icon;
        !icon.rgba.empty() &&
        (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != std::size_t(icon.width) * std::size_t(icon.height) * 4))
        return std::unexpected(std::string("the icon's pixels do not match its size"));
    if (auto ready = detail::native_init(config); !ready) return std::unexpected(ready.error());

    auto core = std::make_shared<detail::Core>(std::move(config));
    core->self = core;
    // The Core owns the outbox, so a shared pointer captured here would form a cycle and keep both
    // alive. With the weak one, a flush after the Core is gone does nothing.
    core->outbox = std::make_shared<detail::Outbox>([weak = std::weak_ptr<detail::Core>(core)] {
        if (auto c = weak.lock()) detail::native_flush(*c);
    });
    // Reads the version from the Core's copy, since config has been moved from by now.
    core->services["app.version"] = [version = core->config.version](const Request& r) { r.reply_ok(version); };
    detail::add_native_services(*core);
    return App(std::move(core));
}

void App::on_setup(SetupFn setup) { core_->setup = std::move(setup); }
void App::on_command(CommandHandler handler) { core_->commands = std::move(handler); }
// Registering a name again replaces the earlier handler, built-in services included.
void App::add_service(std::string name, ServiceHandler handler) { core_->services[std::move(name)] = std::move(handler); }

std::expected<void, std::string> App::set_menu(const MenuBar& menu, MenuHandler on_event) {
    // Stored before the menu is built, and it stays stored even if building fails.
    core_->menu_handler = std::move(on_event);
    return detail::native_set_menu(*core_, menu);
}

void App::emit(std::string_view event, const nlohmann::json& payload) const { core_->outbox->push_event(event, payload); }
void App::emit_text(std::string_view event, std::string_view json_text) const {
    core_->outbox->push_event_text(event, json_text);
}
void App::post(std::function<void()> task) const { detail::post_to_main(std::move(task)); }
const Config& App::config() const { return core_->config; }

int App::run(int argc, char** argv) {
    core_->args.assign(argv, argv + argc);
    const int status = detail::native_run(*core_);
    // The loop has ended: the services go, and with them the work they started.
    core_->services.clear();
    return status;
}

void App::restart_if_asked() const {
    if (core_->restart_asked) detail::restart_now(*core_);
}

void App::quit() const {
    // The task holds its own reference, so the Core outlives this handle until the quit has run.
    // The call returns before the loop has ended.
    detail::post_to_main([core = core_] { detail::native_quit(*core); });
}

}  // namespace kelo_shell
