#include <kelo/shell/updater_services.hpp>

#include <kelo/shell/app.hpp>
#include <kelo/shell/channel.hpp>

#include <atomic>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core.hpp"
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
    Workers() = default;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() {
        stop_.request_stop();
        std::lock_guard lock(mutex_);
        threads_.clear();  // joins
    }

    std::stop_token stop() const { return stop_.get_token(); }

    void answer_in_background(const Request& request, Work work) {
        std::lock_guard lock(mutex_);
        std::erase_if(threads_, [](const Thread& t) { return t.done->load(); });
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({done, std::jthread([request, work = std::move(work), done] {
                                try {
                                    auto result = work();
                                    if (result) request.reply_ok(*result);
                                    else request.reply_err(result.error());
                                } catch (const std::exception& e) {
                                    request.reply_err(std::string(e.what()));
                                }
                                *done = true;
                            })});
    }

private:
    struct Thread {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::stop_source stop_;
    std::mutex mutex_;
    std::list<Thread> threads_;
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
