#pragma once
// One command request from the page.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace kelo_shell {

namespace detail {
struct RequestState;
}

// A cheap, copyable handle. The first reply wins; later ones return false and
// change nothing. Replies may be sent from any thread (they are carried to the
// main thread). When the last copy goes away unanswered, the page receives an
// error text, so a request never stays pending.
class Request {
public:
    explicit Request(std::shared_ptr<detail::RequestState> state);

    const std::string& name() const;
    // The page's arguments, parsed on first use ({} when it sent none, or a
    // text nested too deep or not JSON).
    const nlohmann::json& args() const;
    // The arguments' JSON text exactly as the page sent it ("{}" when it sent
    // none or null), unchecked: a command may read it itself.
    const std::string& args_text() const;

    bool reply_ok(const nlohmann::json& result) const;
    // The error value exactly as the page shall receive it: an object such as
    // {"code", "message"}, or a plain text.
    bool reply_err(const nlohmann::json& error) const;
    // The same with the value already written as compact JSON text, so that
    // records keep their member order.
    bool reply_text(bool ok, std::string_view json_text) const;
    bool answered() const;

private:
    std::shared_ptr<detail::RequestState> state_;
};

}  // namespace kelo_shell
