/*
 * Translates the page's JSON calls into Updater calls and remembers, between them, what an id
 * stands for. check files a release under a new id, download looks it up and files the verified
 * program under the same id, and install takes that out and puts it in place. mutex_ guards both
 * maps and the id counter, but is not held during the transfer or the replacement, so a long
 * download does not block other calls.
 */
#include "updater_page_calls.hpp"

#include <cmath>

namespace kelo_shell::detail {
namespace {

using json = nlohmann::json;

// The pointer refers into `args` and is valid only as long as that is. Null means the member is
// missing or `args` is no object; a member that is JSON null is still returned.
const json* member(const json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    const auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

std::expected<std::uint64_t, std::string> update_id(const json& args) {
    const json* id = member(args, "id");
    // 1.5 and "1" are refused. A signed integer is accepted when not negative, since JSON values
    // built in C++ may be stored signed; without the sign test, -1 would convert to a huge id.
    if (!id || !id->is_number_integer() || (!id->is_number_unsigned() && id->get<std::int64_t>() < 0)) return std::unexpected(std::string("invalid args: `id` must be the id of a found update"));
    return id->get<std::uint64_t>();
}

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

std::expected<json, std::string> UpdaterPageCalls::check(const json& args) {
    const json* timeout = member(args, "timeout");
    // Written as a negated >= so that NaN is refused as well. 0.5 fails, while 1.5 passes and is
    // rounded to 2 ms.
    if (!timeout || !timeout->is_number() || !(timeout->get<double>() >= 1))
        return std::unexpected(std::string("invalid args: `timeout` must be a positive number of milliseconds"));
    const auto limit = std::chrono::milliseconds(std::llround(timeout->get<double>()));
    auto release = updater_.check(limit);
    if (!release) return std::unexpected(release.error());
    if (!*release) return json(nullptr);
    // The 0 holds the place of the id until the lock is taken. The texts are copied here because
    // the release is moved into the map below.
    json answer = {{"id", 0},
                   {"version", (*release)->version},
                   {"body", optional_text((*release)->notes)},
                   {"date", optional_text((*release)->date)}};
    std::lock_guard lock(mutex_);
    answer["id"] = next_id_;
    // Each check that finds a release adds an entry, even for the same version: two checks give
    // ids 1 and 2, and both stay valid.
    found_.emplace(next_id_++, std::move(**release));
    return answer;
}

std::expected<json, std::string> UpdaterPageCalls::download(const json& args, const EventSink& send_event) {
    auto id = update_id(args);
    if (!id) return std::unexpected(id.error());
    Release release;
    {
        std::lock_guard lock(mutex_);
        const auto it = found_.find(*id);
        if (it == found_.end()) return std::unexpected("no update with id " + std::to_string(*id) + " was found");
        // Copied so that the download can run without the lock.
        release = it->second;
    }
    auto staged = updater_.download(
        release, {.started = [&](std::optional<std::uint64_t> length) {
                      send_event({{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
                  },
                  .progress = [&](std::size_t chunk) { send_event({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}}); },
                  .finished = [&] { send_event({{"event", "Finished"}}); }});
    if (!staged) return std::unexpected(staged.error());
    std::lock_guard lock(mutex_);
    // Downloading the same id again replaces the earlier staged program, whose file is deleted by
    // the assignment.
    downloaded_.insert_or_assign(*id, std::move(*staged));
    return json(nullptr);
}

std::expected<json, std::string> UpdaterPageCalls::install(const json& args) {
    auto id = update_id(args);
    if (!id) return std::unexpected(id.error());
    std::optional<StagedProgram> staged;
    {
        std::lock_guard lock(mutex_);
        const auto it = downloaded_.find(*id);
        if (it == downloaded_.end()) return std::unexpected("update " + std::to_string(*id) + " has not been downloaded");
        // Taken out of the map before installing, so two install calls cannot get the same file.
        // If the installation fails, the staged file is deleted on return and the page must
        // download again; the id itself stays known.
        staged.emplace(std::move(it->second));
        downloaded_.erase(it);
    }
    if (auto installed = updater_.install(*staged); !installed) return std::unexpected(installed.error());
    return json(nullptr);
}

}  // namespace kelo_shell::detail
