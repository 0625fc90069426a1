#include "command_fixture.hpp"

#include <cstdlib>

namespace kelo_test {

using kelo_desktop_lib::run::Outcome;

std::filesystem::path make_temp_dir(const char* prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    return mkdtemp(tmpl.data());
}

static kelo_desktop_lib::TaskPool& pool() {
    static auto* p = new kelo_desktop_lib::TaskPool();  // lives as long as its detached workers
    return *p;
}

void CommandFixture::SetUp() {
    dir_ = make_temp_dir("kelo-cmd-");
    auto store = kelo_store::Store::open(dir_ / "data" / "kelo.db");
    ASSERT_TRUE(store) << store.error().full();
    state_ = kelo_desktop_lib::state::AppState::create(*store);
    dispatcher_ = std::make_unique<kelo_desktop_lib::run::Dispatcher>(nullptr, pool());
    dispatcher_->manage(state_);
}

void CommandFixture::TearDown() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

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
    return nlohmann::json::parse(o.json, nullptr, false);
}

nlohmann::json CommandFixture::call_err(std::string_view name, std::string_view args) {
    Outcome o = call(name, args);
    EXPECT_FALSE(o.ok) << name << " " << args << " -> " << o.json;
    return nlohmann::json::parse(o.json, nullptr, false);
}

}  // namespace kelo_test
