#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace kelo_shell::detail {

// Delivers the encoded answer to the page. Called once, on the main thread.
using ReplySink = std::function<void(const std::string& answer)>;

// Answers travel as JSON text {"ok": value} or {"err": value}; the page's
// bridge resolves or rejects with the inner value.
std::string ok_answer(const nlohmann::json& value);
std::string err_answer(const nlohmann::json& error);

struct RequestState {
    RequestState(std::string name_, std::string args_text_, ReplySink sink_);
    ~RequestState();
    RequestState(const RequestState&) = delete;
    RequestState& operator=(const RequestState&) = delete;

    // The first call delivers `answer` (hopping to the main thread when
    // needed) and returns true; later calls return false.
    bool answer(std::string text);

    // The arguments text parsed on first use; {} when it is null, nested
    // too deep or not JSON.
    const nlohmann::json& args() const;

    const std::string name;
    const std::string args_text;
    std::atomic<bool> answered{false};

private:
    ReplySink sink;
    mutable std::once_flag parse_once;
    mutable nlohmann::json parsed_args;
};

}  // namespace kelo_shell::detail
