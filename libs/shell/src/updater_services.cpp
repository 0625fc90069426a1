#include <kelo/shell/updater_services.hpp>

#include <kelo/shell/app.hpp>
#include <kelo/shell/channel.hpp>

#include <exception>
#include <memory>
#include <stop_token>

#include "core.hpp"
#include "kelo/core/thread_group.hpp"
#include "program_file.hpp"
#include "updater_page_calls.hpp"

namespace kelo_shell {
namespace {

using json = nlohmann::json;
using Work = std::function<std::expected<json, std::string>()>;

// Checks and downloads take seconds to minutes: each call gets its own thread
// and answers the page from there. The threads belong to the services: when
// the shell drops them (the application ends), the work is asked to stop and
// every thread joined.
class Workers {
public:
    // Stopped before the group joins its threads (members go after this body).
    ~Workers() { stop_.request_stop(); }

    std::stop_token stop() const { return stop_.get_token(); }

    void answer_in_background(const Request& request, Work work) {
        threads_.start([request, work = std::move(work)](std::stop_token) {
            try {
                auto result = work();
                if (result) request.reply_ok(*result);
                else request.reply_err(result.error());
            } catch (const std::exception& e) {
                request.reply_err(std::string(e.what()));
            }
        });
    }

private:
    std::stop_source stop_;
    kelo_core::ThreadGroup threads_;
};

}  // namespace

std::expected<void, std::string> add_updater_services(App& app) {
    auto workers = std::make_shared<Workers>();
    auto updater =
        detail::Updater::create(app.config().updater, app.config().version, detail::program_file(), workers->stop());
    if (!updater) return std::unexpected(updater.error());
    auto calls = std::make_shared<detail::UpdaterPageCalls>(std::move(*updater));

    app.add_service("updater.check", [calls, workers](const Request& request) {
        workers->answer_in_background(request, [calls, args = request.args()] { return calls->check(args); });
    });
    // The shell owns the services, so they hold the application weakly.
    app.add_service("updater.download", [calls, workers, core = std::weak_ptr(app.core())](const Request& request) {
        const auto owner = core.lock();
        if (!owner) return;
        const auto& args = request.args();
        auto channel = Channel::from_arg(owner->handle(), args.is_object() ? args.value("onEvent", json()) : json());
        if (!channel) {
            request.reply_err("invalid args `onEvent` for updater.download: " + channel.error());
            return;
        }
        workers->answer_in_background(request, [calls, args, channel = *channel] {
            return calls->download(args, [&channel](const json& event) { channel.send_json(event); });
        });
    });
    app.add_service("updater.install", [calls, workers](const Request& request) {
        workers->answer_in_background(request, [calls, args = request.args()] { return calls->install(args); });
    });
    return {};
}

}  // namespace kelo_shell
