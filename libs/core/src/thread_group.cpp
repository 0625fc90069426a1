/*
 * Runs each body on a listed thread that sets a shared flag when the body returns. A new start
 * first removes the entries whose flag is set, and the destructor asks every thread to stop and
 * joins those it does not detach.
 */
#include "kelo/core/thread_group.hpp"

namespace kelo_core {

ThreadGroup::~ThreadGroup() {
    std::lock_guard lock(mu_);
    for (auto& t : threads_) {
        t.thread.request_stop();
        // This must come before clear(), where a jthread's destructor would wait for a body that
        // takes no stop request.
        if (!t.stops && !t.done->load()) t.thread.detach();
    }
    threads_.clear();  // joins the others
}

void ThreadGroup::start(std::function<void(std::stop_token)> body) { add(std::move(body), true); }

void ThreadGroup::start_abandonable(std::function<void()> body) {
    add([body = std::move(body)](std::stop_token) { body(); }, false);
}

void ThreadGroup::add(std::function<void(std::stop_token)> body, bool stops) {
    std::lock_guard lock(mu_);
    std::erase_if(threads_, [](const Entry& t) { return t.done->load(); });
    // Shared with the thread, since a detached one may set the flag after its entry is gone.
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back({done, stops, std::jthread([body = std::move(body), done](std::stop_token stop) {
                            body(std::move(stop));
                            *done = true;
                        })});
}

}  // namespace kelo_core
