// The desktop keyring through libsecret: items of our own schema with the
// attributes "service" and "account", labelled with both (never the secret).
//
// Every call has an end: libsecret's blocking calls wait as long as the
// service does (a hung daemon, an unlock prompt nobody answers), so each call
// here runs libsecret's asynchronous form on a main context of the calling
// thread's own and gives up when the limit passes.

#include <libsecret/secret.h>

#include <atomic>
#include <mutex>
#include <set>

#include "kelo/core/identity.hpp"
#include "kelo/store/keyring.hpp"

namespace kelo_store::secrets {
namespace {

std::atomic<std::int64_t> limit_ms{std::chrono::milliseconds(default_call_limit).count()};
thread_local std::chrono::milliseconds at_least{0};

// The calls waiting now, each on a main context of its own, so that
// abandon_calls() can wake them; and whether calls are abandoned for good.
struct Waiting {
    std::mutex mutex;
    std::set<GMainContext*> contexts;
    bool abandoned = false;
};
Waiting& waiting() {
    static Waiting w;
    return w;
}

struct Unref {
    void operator()(SecretService* p) const { g_object_unref(p); }
    void operator()(GHashTable* p) const { g_hash_table_unref(p); }
    void operator()(SecretValue* p) const { secret_value_unref(p); }
    void operator()(GError* p) const { g_error_free(p); }
    void operator()(GCancellable* p) const { g_object_unref(p); }
    void operator()(GMainContext* p) const { g_main_context_unref(p); }
    void operator()(GSource* p) const { g_source_unref(p); }
    void operator()(GAsyncResult* p) const { g_object_unref(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// Fills a GError and turns it into our error on failure.
class ErrorSlot {
public:
    GError** out() { return &raw_; }
    bool set() const { return raw_ != nullptr; }
    kelo_core::Error take() {
        Owned<GError> e(raw_);
        raw_ = nullptr;
        return kelo_core::Error(e && e->message ? e->message : "unknown keyring error");
    }
    ~ErrorSlot() {
        if (raw_) g_error_free(raw_);
    }

private:
    GError* raw_ = nullptr;
};

kelo_core::Error given_up() { return kelo_core::Error("el servicio de secretos ya no se espera: Kelo se cierra"); }

kelo_core::Error no_answer(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    const std::string took = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return kelo_core::Error("el servicio de secretos no respondió en " + took);
}

// Where one asynchronous call delivers its result. Left behind (never freed)
// when the call is abandoned at the limit: the call may still hold it.
struct Landing {
    GAsyncResult* result = nullptr;
    static void land(GObject*, GAsyncResult* result, gpointer data) {
        static_cast<Landing*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
    }
};

// Starts one asynchronous libsecret call with `start(cancellable, callback,
// data)` on a fresh main context of this thread and waits for its result, at
// most the limit. Past the limit the call is cancelled and left to itself:
// a cancelled prompt still waits for the service's answer to its dismissal,
// and a hung service gives none.
template <class Start>
kelo_core::Result<Owned<GAsyncResult>> bounded(Start start) {
    const std::chrono::milliseconds limit = std::max(std::chrono::milliseconds(limit_ms.load()), at_least);
    Owned<GMainContext> context(g_main_context_new());
    {
        std::lock_guard lock(waiting().mutex);
        if (waiting().abandoned) return std::unexpected(given_up());
        waiting().contexts.insert(context.get());
    }
    struct Leave {
        GMainContext* context;
        ~Leave() {
            std::lock_guard lock(waiting().mutex);
            waiting().contexts.erase(context);
        }
    } leave{context.get()};
    auto gone = [] {
        std::lock_guard lock(waiting().mutex);
        return waiting().abandoned;
    };
    Owned<GCancellable> cancellable(g_cancellable_new());
    auto* landing = new Landing;
    g_main_context_push_thread_default(context.get());
    start(cancellable.get(), &Landing::land, landing);
    Owned<GSource> timer(g_timeout_source_new(static_cast<guint>(limit.count())));
    bool expired = false;
    g_source_set_callback(
        timer.get(),
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(timer.get(), context.get());
    while (!landing->result && !expired && !gone()) g_main_context_iteration(context.get(), TRUE);
    g_source_destroy(timer.get());
    // Cancelled while the context is still this thread's: whatever the
    // cancellation starts (a prompt's dismissal) stays on it, never reaching
    // the window's main context.
    const bool abandoned = !landing->result;
    if (abandoned) g_cancellable_cancel(cancellable.get());
    g_main_context_pop_thread_default(context.get());
    if (abandoned) return std::unexpected(expired ? no_answer(limit) : given_up());  // `landing` stays with the call
    Owned<GAsyncResult> result(landing->result);
    delete landing;
    return result;
}

const SecretSchema* schema() {
    static const std::string name = std::string(kelo_core::app_id) + ".Secret";
    static const SecretSchema s = [] {
        SecretSchema out{};
        out.name = name.c_str();
        out.flags = SECRET_SCHEMA_NONE;
        out.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        out.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return out;
    }();
    return &s;
}

class SecretServiceItem final : public KeyringItem {
public:
    SecretServiceItem(Owned<SecretService> service, const std::string& service_name, const std::string& account)
        : service_(std::move(service)),
          label_(service_name + " " + account),
          attributes_(secret_attributes_build(schema(), "service", service_name.c_str(), "account",
                                              account.c_str(), nullptr)) {}

    Result<std::optional<std::string>> get_secret() override {
        auto done = bounded([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
            secret_service_lookup(service_.get(), schema(), attributes_.get(), c, cb, data);
        });
        if (!done) return std::unexpected(std::move(done.error()));
        ErrorSlot error;
        Owned<SecretValue> value(secret_service_lookup_finish(service_.get(), done->get(), error.out()));
        if (error.set()) return std::unexpected(error.take());
        if (!value) return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return std::string(bytes, length);
    }

    Result<void> set_secret(std::string_view secret) override {
        Owned<SecretValue> value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        auto done = bounded([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
            secret_service_store(service_.get(), schema(), attributes_.get(), SECRET_COLLECTION_DEFAULT,
                                 label_.c_str(), value.get(), c, cb, data);
        });
        if (!done) return std::unexpected(std::move(done.error()));
        ErrorSlot error;
        if (!secret_service_store_finish(service_.get(), done->get(), error.out())) return std::unexpected(error.take());
        return {};
    }

    Result<bool> delete_item() override {
        auto done = bounded([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
            secret_service_clear(service_.get(), schema(), attributes_.get(), c, cb, data);
        });
        if (!done) return std::unexpected(std::move(done.error()));
        ErrorSlot error;
        bool removed = secret_service_clear_finish(service_.get(), done->get(), error.out());
        if (error.set()) return std::unexpected(error.take());
        return removed;
    }

private:
    Owned<SecretService> service_;
    std::string label_;
    Owned<GHashTable> attributes_;
};

class SecretServiceKeyring final : public Keyring {
public:
    Result<Entry> item(const std::string& service, const std::string& account) override {
        // Connects to the session bus and opens a session with the service;
        // libsecret shares one connection across the process and threads.
        auto done = bounded([](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
            secret_service_get(SECRET_SERVICE_OPEN_SESSION, c, cb, data);
        });
        if (!done) return std::unexpected(std::move(done.error()));
        ErrorSlot error;
        Owned<SecretService> svc(secret_service_get_finish(done->get(), error.out()));
        if (!svc) return std::unexpected(error.take());
        return std::make_unique<SecretServiceItem>(std::move(svc), service, account);
    }
};

}  // namespace

Keyring& system_keyring() {
    static SecretServiceKeyring keyring;
    return keyring;
}

std::chrono::milliseconds call_limit() { return std::chrono::milliseconds(limit_ms.load()); }

void set_call_limit(std::chrono::milliseconds limit) { limit_ms.store(std::max<std::int64_t>(limit.count(), 1)); }

AtLeastCallLimit::AtLeastCallLimit(std::chrono::milliseconds limit) : before_(at_least) {
    at_least = std::max(at_least, limit);
}
AtLeastCallLimit::~AtLeastCallLimit() { at_least = before_; }

void abandon_calls() {
    std::lock_guard lock(waiting().mutex);
    waiting().abandoned = true;
    for (GMainContext* context : waiting().contexts) g_main_context_wakeup(context);
}

}  // namespace kelo_store::secrets
