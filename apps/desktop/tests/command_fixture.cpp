/*
 * Turns the callback-based dispatcher into blocking calls and records what commands send to page
 * channels. SetUp builds the store, the state and a dispatcher whose resolver looks channel ids up
 * in the fixture's map, so an id must come from new_channel before a request names it. Senders
 * append to a recorder under its mutex and notify; tests wait on that record.
 */
#include "command_fixture.hpp"

namespace kelo_test {

using kelo_desktop_lib::run::Outcome;

void RecordingChannel::send_json(std::string compact_json) {
    std::lock_guard lock(mutex_);
    json_.push_back(std::move(compact_json));
    changed_.notify_all();
}

void RecordingChannel::send_bytes(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    bytes_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    changed_.notify_all();
}

void RecordingChannel::on_resume(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void RecordingChannel::set_behind(bool behind) {
    // The flag is stored before the wake-up, so a callback that asks behind() sees the new value.
    // The callback is copied out and run without the mutex, because it may send at once and the
    // send methods take that same mutex.
    behind_ = behind;
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        wake = wake_;
    }
    if (!behind && wake) wake();
}

std::vector<nlohmann::json> RecordingChannel::events() const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& j : json_) out.push_back(nlohmann::json::parse(j));
    return out;
}

std::string RecordingChannel::text() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

// `pred` runs with the mutex released, since text() and events() lock it themselves. It may run
// many times, and once more after the time limit, so a state reached by then still counts.
bool RecordingChannel::wait(const std::function<bool()>& pred, std::chrono::milliseconds limit) const {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (pred()) return true;
        std::unique_lock lock(mutex_);
        if (changed_.wait_until(lock, until) == std::cv_status::timeout) {
            lock.unlock();
            return pred();
        }
    }
}

bool RecordingChannel::wait_text(const std::string& needle, std::chrono::milliseconds limit) const {
    return wait([&] { return text().find(needle) != std::string::npos; }, limit);
}

// Scans from the oldest event, including those recorded before the call, and returns the first
// match, or nothing at the limit.
std::optional<nlohmann::json> RecordingChannel::wait_event(const std::string& type,
                                                           std::chrono::milliseconds limit) const {
    std::optional<nlohmann::json> found;
    wait(
        [&] {
            for (const auto& e : events()) {
                if (e["type"] == type) {
                    found = e;
                    return true;
                }
            }
            return false;
        },
        limit);
    return found;
}

static kelo_desktop_lib::TaskPool& pool() {
    static auto* p = new kelo_desktop_lib::TaskPool();  // lives as long as its detached workers
    return *p;
}

void CommandFixture::SetUp() {
    auto store = kelo_store::Store::open(dir_ / "data" / "kelo.db");
    ASSERT_TRUE(store) << store.error().full();
    state_ = kelo_desktop_lib::state::AppState::create(*store);
    auto resolver = [this](std::uint64_t id) -> kelo_desktop_lib::PageChannelPtr { return channel(id); };
    dispatcher_ = std::make_unique<kelo_desktop_lib::run::Dispatcher>(resolver, pool());
    dispatcher_->manage(state_);
}

std::uint64_t CommandFixture::new_channel() {
    std::lock_guard lock(channels_mutex_);
    // Ids start at 1; counting the entries gives fresh ids only as long as none is erased.
    std::uint64_t id = channels_.size() + 1;
    channels_[id] = std::make_shared<RecordingChannel>();
    return id;
}

std::shared_ptr<RecordingChannel> CommandFixture::channel(std::uint64_t id) {
    std::lock_guard lock(channels_mutex_);
    auto it = channels_.find(id);
    return it == channels_.end() ? nullptr : it->second;
}

// Blocks without a time limit until the answer callback has run. An unhandled name returns at once
// with text that is not JSON.
Outcome CommandFixture::call(std::string_view name, std::string_view args) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    int answers = 0;
    bool handled = dispatcher_->invoke_handler(name, args, [promise, &answers](Outcome o) {
        ++answers;
        promise->set_value(std::move(o));
    });
    if (!handled) return {false, "not handled"};
    Outcome o = answer.get();
    EXPECT_EQ(answers, 1);
    return o;
}

nlohmann::json CommandFixture::call_ok(std::string_view name, std::string_view args) {
    Outcome o = call(name, args);
    EXPECT_TRUE(o.ok) << name << " " << args << " -> " << o.json;
    // Parsing does not throw: text that is not JSON becomes a discarded value, so callers check
    // is_object() before using fields.
    return nlohmann::json::parse(o.json, nullptr, false);
}

nlohmann::json CommandFixture::call_err(std::string_view name, std::string_view args) {
    Outcome o = call(name, args);
    EXPECT_FALSE(o.ok) << name << " " << args << " -> " << o.json;
    return nlohmann::json::parse(o.json, nullptr, false);
}

}  // namespace kelo_test
