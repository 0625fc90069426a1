/*
 * Carries a page's request to its handler and sees to it that the sink gets exactly one answer.
 * Request is a handle on a shared RequestState; its reply methods encode the result and end in
 * answer(), where the first caller wins and delivery moves to the main thread. If the last handle
 * goes away unanswered, the state's destructor sends an error, so the page is not left waiting.
 */
#include <kelo/shell/request.hpp>

#include "json_text.hpp"
#include "kelo/core/json_scan.hpp"
#include "main_loop.hpp"
#include "request_state.hpp"

namespace kelo_shell {
namespace detail {

std::string ok_answer(const nlohmann::json& value) { return to_text(nlohmann::json{{"ok", value}}); }
std::string err_answer(const nlohmann::json& error) { return to_text(nlohmann::json{{"err", error}}); }

RequestState::RequestState(std::string name_, std::string args_text_, ReplySink sink_)
    : name(std::move(name_)), args_text(std::move(args_text_)), sink(std::move(sink_)) {}

const nlohmann::json& RequestState::args() const {
    std::call_once(parse_once, [this] {
        // Text nested too deep is never parsed: parsed_args keeps its initial null, which the line
        // after turns into {}.
        if (kelo_core::json_nesting(args_text) <= kelo_core::max_json_nesting)
            parsed_args = nlohmann::json::parse(args_text, nullptr, false);
        if (parsed_args.is_discarded() || parsed_args.is_null()) parsed_args = nlohmann::json::object();
    });
    return parsed_args;
}

RequestState::~RequestState() {
    answer(err_answer("command " + name + " ended without an answer"));
}

bool RequestState::answer(std::string text) {
    // The exchange lets a single caller through even when threads race, so the winner can use
    // `sink` without a lock.
    if (answered.exchange(true)) return false;
    if (on_main_thread()) {
        sink(text);
        sink = nullptr;
    } else {
        // The task owns the sink and the text and does not capture `this`: when called from the
        // destructor, the state is gone by the time it runs.
        post_to_main([s = std::move(sink), t = std::move(text)] { s(t); });
    }
    return true;
}

}  // namespace detail

Request::Request(std::shared_ptr<detail::RequestState> state) : state_(std::move(state)) {}

const std::string& Request::name() const { return state_->name; }
const nlohmann::json& Request::args() const { return state_->args(); }
const std::string& Request::args_text() const { return state_->args_text; }
bool Request::reply_ok(const nlohmann::json& result) const { return state_->answer(detail::ok_answer(result)); }
bool Request::reply_err(const nlohmann::json& error) const { return state_->answer(detail::err_answer(error)); }
// The text is pasted in unparsed, so it must be one complete JSON value: true with `[1]` gives
// {"ok":[1]}.
bool Request::reply_text(bool ok, std::string_view json_text) const {
    return state_->answer((ok ? std::string("{\"ok\":") : std::string("{\"err\":")) + std::string(json_text) + "}");
}
bool Request::answered() const { return state_->answered.load(); }

}  // namespace kelo_shell
