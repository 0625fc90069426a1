#include <glib.h>

#include "main_loop.hpp"

namespace kelo_shell::detail {

void post_to_main(std::function<void()> task) {
    using Task = std::function<void()>;
    // An idle source at default priority: thread-safe to attach, always run
    // on a later turn (never inside the caller), in the order posted.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace kelo_shell::detail
