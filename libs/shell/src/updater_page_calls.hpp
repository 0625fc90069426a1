#pragma once
// The page's updater calls on their JSON arguments and results:
//   check    {timeout: ms}  -> null, or {id, version, body, date} of a newer release
//   download {id}           -> null once the file is staged and its signature verified;
//                              events, in order: {"event": "Started", "data": {"contentLength": n | null}},
//                              {"event": "Progress", "data": {"chunkLength": n}} per chunk, {"event": "Finished"}
//   install  {id}           -> null once the downloaded file has replaced the program
// Every failure is a text. Thread-safe; each call blocks while it works.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "updater.hpp"

namespace kelo_shell::detail {

class UpdaterPageCalls {
public:
    using EventSink = std::function<void(const nlohmann::json& event)>;

    explicit UpdaterPageCalls(Updater updater) : updater_(std::move(updater)) {}

    std::expected<nlohmann::json, std::string> check(const nlohmann::json& args);
    std::expected<nlohmann::json, std::string> download(const nlohmann::json& args, const EventSink& send_event);
    std::expected<nlohmann::json, std::string> install(const nlohmann::json& args);

private:
    const Updater updater_;
    std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, Release> found_;               // by the id the page got from check
    std::map<std::uint64_t, StagedProgram> downloaded_;    // verified, waiting for install
};

}  // namespace kelo_shell::detail
