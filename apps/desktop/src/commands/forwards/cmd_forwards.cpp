/*
 * Keeps the stored forwarding rules and runs them over connections to their hosts. A start loads
 * the rule, connects, starts the forward and enters its handle in the registry under the rule id;
 * the callback from on_stop later removes that entry and emits the event. A rule may be started
 * again while an older forward is still ending, so each forward carries a generation number, and
 * the callback leaves an entry of another generation alone.
 */
#include "commands/forwards/cmd_forwards.hpp"

#include <atomic>

#include "connect/connect.hpp"
#include "kelo/core/clock.hpp"
#include "kelo/core/json.hpp"
#include "kelo/core/text.hpp"
#include "kelo/core/uuid.hpp"

namespace kelo_desktop_lib::cmd_forwards {
namespace {

using error::CommandError;

std::unexpected<CommandError> other(const kelo_core::Error& e) { return std::unexpected(CommandError::from_chain(e)); }

// Takes the rule's entry out of the registry and stops its forward, outside
// the registry's lock.
void stop_running(state::AppState& st, const std::string& id) {
    // The entry goes first, so the stop callback finds none, does not take the forward for a
    // replaced one and still emits the event. An id without an entry is no error.
    if (auto running = st.running_forwards->take(id)) {
        (*running)->handle.stop();
        running->reset();
    }
}

// Takes the rule's entry out of the registry when it is this forward's;
// true when a later start of the rule holds it instead.
bool take_own_entry(Registry<std::shared_ptr<state::RunningForward>>& running, const std::string& id,
                    std::uint64_t generation) {
    // Stays false when the id has no entry. If the entry has generation 7 and the caller 5, the
    // entry stays and the answer is true.
    bool replaced = false;
    auto mine = running.take_if(id, [&](const std::shared_ptr<state::RunningForward>& entry) {
        replaced = entry->generation != generation;
        return !replaced;
    });
    // The handle is let go here, after take_if has returned, not during the registry call.
    mine.reset();
    return replaced;
}

// Numbers start at 1 and are shared by the whole process; the atomic increment gives concurrent
// starts different ones.
std::uint64_t next_generation() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

}  // namespace

std::string ForwardStopped::to_json_text() const {
    // The "reason" key is present in either case, as null when there is none.
    kelo_core::Json payload{{"id", id}, {"reason", nullptr}};
    if (reason) payload["reason"] = *reason;
    return payload.dump();
}

CmdResult<std::vector<kelo_core::Forward>> forwards_list(state::AppState& st) {
    auto rules = st.store->list_forwards();
    if (!rules) return other(rules.error());
    return std::move(*rules);
}

CmdResult<kelo_core::Forward> forward_save(state::AppState& st, ForwardInput input) {
    auto host = st.store->get_host(input.host_id);
    if (!host) return other(host.error());
    if (!*host) return std::unexpected(CommandError::invalid("Elige el servidor por el que pasa el túnel"));
    if (input.bind_port == 0 || input.dest_port == 0)
        return std::unexpected(CommandError::invalid("Los puertos deben estar entre 1 y 65535"));
    std::string dest_host(kelo_core::trim(input.dest_host));
    if (dest_host.empty()) return std::unexpected(CommandError::invalid("Falta el destino"));
    if (error::has_nul(dest_host) || error::has_nul(input.bind_host))
        return std::unexpected(CommandError::invalid(error::nul_in_host));

    std::optional<kelo_core::Forward> existing;
    // An id the store does not know leaves existing empty, so the rule is saved as a new one under
    // a fresh id.
    if (input.id) {
        auto found = st.store->get_forward(*input.id);
        if (!found) return other(found.error());
        existing = std::move(*found);
    }

    kelo_core::Forward rule;
    rule.bind_host = std::string(kelo_core::trim(input.bind_host));
    // The default is the loopback address, which only this machine can reach.
    if (rule.bind_host.empty()) rule.bind_host = "127.0.0.1";
    rule.label = std::string(kelo_core::trim(input.label));
    if (rule.label.empty())
        rule.label = rule.bind_host + ":" + std::to_string(input.bind_port) + " \u2192 " + dest_host + ":" +
                     std::to_string(input.dest_port);
    rule.id = existing ? existing->id : kelo_core::new_uuid();
    rule.created_at = existing ? existing->created_at : kelo_core::now_ms();
    rule.host_id = std::move(input.host_id);
    rule.bind_port = input.bind_port;
    rule.dest_host = std::move(dest_host);
    rule.dest_port = input.dest_port;
    if (auto r = st.store->upsert_forward(rule); !r) return other(r.error());
    return rule;
}

CmdResult<void> forward_delete(state::AppState& st, std::string id) {
    // The forward stops before the delete is tried, so it stays stopped even when the store then
    // fails.
    stop_running(st, id);
    if (auto r = st.store->delete_forward(id); !r) return other(r.error());
    return {};
}

kelo_ssh::forward::OnStop on_stop(state::AppState& st, std::string id, std::uint64_t generation,
                                  std::shared_ptr<std::atomic<bool>> ended) {
    // The callback captures the emitter and the registry pointer, not st, because it runs later,
    // when the forward ends.
    return [emit = st.emit, running = st.running_forwards, id = std::move(id), generation,
            ended = std::move(ended)](std::optional<std::string> reason) {
        // Set before the registry is searched. forward_start inserts first and reads the flag
        // afterwards, so in either order at least one of the two removes the entry.
        ended->store(true);
        if (take_own_entry(*running, id, generation) || !emit) return;
        emit("forward-stopped", ForwardStopped{id, std::move(reason)}.to_json_text());
    };
}

CmdResult<void> forward_start(state::AppState& st, std::string id, connect::ConnRequest request,
                              PageChannelPtr on_event) {
    // A start that is still connecting has no entry yet and is not noticed here; the insert below
    // settles that case.
    if (st.running_forwards->contains(id)) return {};
    auto rule = st.store->get_forward(id);
    if (!rule) return other(rule.error());
    if (!*rule) return std::unexpected(CommandError::not_found("La regla ya no existe"));

    // The host comes from the rule, whatever the request names; the request supplies the
    // credentials and the remember choice.
    connect::ConnRequest by_rule{(*rule)->host_id, std::nullopt, std::move(request.password),
                                 std::move(request.passphrase), request.remember};
    auto opened = connect::open(st, by_rule, std::move(on_event));
    if (!opened) return std::unexpected(opened.error());

    // Generation and flag exist before the forward does, since its callback needs both and may run
    // at once.
    std::uint64_t generation = next_generation();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto handle = std::move(opened->conn)
                      .forward_local((*rule)->bind_host, (*rule)->bind_port, (*rule)->dest_host, (*rule)->dest_port,
                                     on_stop(st, id, generation, ended));
    if (!handle) return std::unexpected(CommandError::from_connect(handle.error()));
    // Two overlapping starts of one rule: the older forward is dropped, which stops it.
    auto replaced = st.running_forwards->insert(
        id, std::make_shared<state::RunningForward>(state::RunningForward{std::move(*handle), generation}));
    // The newer entry is already in, so the older forward's callback sees another generation and
    // emits nothing.
    replaced.reset();
    // A forward whose connection died at once may have ended before its entry
    // was in: its stop callback found nothing to take, so take it here.
    if (ended->load()) take_own_entry(*st.running_forwards, id, generation);
    return {};
}

CmdResult<void> forward_stop(state::AppState& st, std::string id) {
    stop_running(st, id);
    return {};
}

std::vector<std::string> forwards_active(state::AppState& st) { return st.running_forwards->keys(); }

}  // namespace kelo_desktop_lib::cmd_forwards
