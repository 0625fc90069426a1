/*
 * Keeps one process-wide thread group, built on first use, and hands it both the stoppable and the
 * abandonable bodies passed in here.
 */
#include "owned_threads.hpp"

#include "kelo/core/thread_group.hpp"

namespace kelo_ssh::detail {
namespace {

kelo_core::ThreadGroup& owned_threads() {
    static kelo_core::ThreadGroup threads;
    return threads;
}

}  // namespace

void start_owned_thread(std::function<void(std::stop_token)> body) { owned_threads().start(std::move(body)); }

void start_abandonable_thread(std::function<void()> body) { owned_threads().start_abandonable(std::move(body)); }

}  // namespace kelo_ssh::detail
