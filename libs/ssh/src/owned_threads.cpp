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
        for (auto& t : threads_) t.thread.request_stop();
        threads_.clear();  // joins
    }

    void start(std::function<void(std::stop_token)> body) {
        std::lock_guard lock(mu_);
        std::erase_if(threads_, [](const Entry& t) { return t.done->load(); });
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({done, std::jthread([body = std::move(body), done](std::stop_token stop) {
                                body(std::move(stop));
                                *done = true;
                            })});
    }

private:
    struct Entry {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::mutex mu_;
    std::list<Entry> threads_;
};

}  // namespace

void start_owned_thread(std::function<void(std::stop_token)> body) {
    static OwnedThreads threads;
    threads.start(std::move(body));
}

}  // namespace kelo_ssh::detail
