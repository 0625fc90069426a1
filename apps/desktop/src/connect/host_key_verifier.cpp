// The host-key question: a stored key with the same fingerprint is trusted
// silently; any other key is shown to the user, whose answer (or 300 s of
// silence, a refusal) decides. The application's end refuses it at once.

#include <condition_variable>
#include <mutex>

#include "connect/connect.hpp"
#include "kelo/core/clock.hpp"
#include "kelo/core/uuid.hpp"
#include "state/session_event.hpp"

namespace kelo_desktop_lib::connect {
namespace {

// The user's answer, given at most once.
struct Answer {
    std::mutex mutex;
    std::condition_variable_any given;
    std::optional<bool> accept;

    void give(bool value) {
        std::lock_guard lock(mutex);
        if (!accept) accept = value;
        given.notify_all();
    }
    // The answer; a refusal when `limit` passes or `stop` is requested first.
    bool wait(std::chrono::milliseconds limit, std::stop_token stop) {
        std::unique_lock lock(mutex);
        given.wait_for(lock, stop, limit, [this] { return accept.has_value(); });
        return accept.value_or(false);
    }
};

}  // namespace

kelo_ssh::HostKeyVerifier host_key_verifier(std::string host, std::uint16_t port, state::AppState& st,
                                            PageChannelPtr on_event) {
    return [host = std::move(host), port, store = st.store, pending = st.pending_host_keys,
            limit = st.host_key_answer_limit, ending = st.ending.get_token(), on_event = std::move(on_event)](kelo_ssh::ServerKey key) {
        // A failed lookup counts as no stored key: the user is asked.
        std::optional<kelo_core::KnownHost> known;
        if (auto k = store->known_host(host, port)) known = std::move(*k);
        if (known && known->fingerprint == key.fingerprint) return true;

        std::string request_id = kelo_core::new_uuid();
        auto answer = std::make_shared<Answer>();
        pending->insert(request_id, [answer](bool accept) { answer->give(accept); });
        if (on_event) {
            on_event->send_json(state::session_event::host_key(
                request_id, host, port, key.key_type, key.fingerprint,
                known ? std::optional<std::string>(known->fingerprint) : std::nullopt));
        }
        bool accept = answer->wait(limit, ending);
        pending->take(request_id);

        if (accept) {
            (void)store->save_known_host(
                {host, port, key.key_type, key.fingerprint, key.public_key, kelo_core::now_ms()});
        }
        return accept;
    };
}

}  // namespace kelo_desktop_lib::connect
