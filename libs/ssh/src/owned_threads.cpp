#include "owned_threads.hpp"

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kelo_ssh::detail {

namespace {

class OwnedThreads {
public:
    ~OwnedThreads() {
        std::lock_guard lock(mu_);
        for (auto& t : threads_) {
            t.thread.request_stop();
            if (!t.stops && !t.done->load()) t.thread.detach();
        }
        threads_.clear();  // joins the others
    }

    void start(std::function<void(std::stop_token)> body, bool stops) {
        std::lock_guard lock(mu_);
        std::erase_if(threads_, [](const Entry& t) { return t.done->load(); });
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({done, stops, std::jthread([body = std::move(body), done](std::stop_token stop) {
                                body(std::move(stop));
                                *done = true;
                            })});
    }

private:
    struct Entry {
        std::shared_ptr<std::atomic<bool>> done;
        bool stops;
        std::jthread thread;
    };
    std::mutex mu_;
    std::list<Entry> threads_;
};

OwnedThreads& owned_threads() {
    static OwnedThreads threads;
    return threads;
}

}  // namespace

void start_owned_thread(std::function<void(std::stop_token)> body) { owned_threads().start(std::move(body), true); }

void start_abandonable_thread(std::function<void()> body) {
    owned_threads().start([body = std::move(body)](std::stop_token) { body(); }, false);
}

}  // namespace kelo_ssh::detail
