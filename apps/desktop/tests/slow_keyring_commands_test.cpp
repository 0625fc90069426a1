// Commands against a keyring that answers every call late (the stand-in on a
// session bus of this test's own): the store's lists answer meanwhile, and a
// keyring call past its limit fails the command and leaves the records as
// they were.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "command_fixture.hpp"
#include "kelo/store/keyring.hpp"
#include "support/slow_keyring.hpp"

namespace {

using kelo_test::host_input;

using namespace std::chrono_literals;
using kelo_desktop_lib::run::Outcome;
namespace secrets = kelo_store::secrets;

constexpr int delay_ms = 400;

class SlowKeyringCommands : public kelo_test::CommandFixture {
protected:
    static void SetUpTestSuite() { keyring_ = new kelo_test::SlowKeyringBus(delay_ms); }
    static void TearDownTestSuite() { delete keyring_; }
    void TearDown() override { secrets::set_call_limit(secrets::default_call_limit); }

    // Starts a request and returns at once; the answer comes later.
    std::future<Outcome> start(std::string_view name, std::string_view args) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto answer = promise->get_future();
        EXPECT_TRUE(dispatcher_->invoke_handler(name, args, [promise](Outcome o) { promise->set_value(std::move(o)); }));
        return answer;
    }

    static inline kelo_test::SlowKeyringBus* keyring_ = nullptr;
};

TEST_F(SlowKeyringCommands, AKeyringPastItsLimitFailsTheCommandAndLeavesTheRecordsAsTheyWere) {
    // Not reached in time: a new host is not saved.
    secrets::set_call_limit(150ms);
    EXPECT_EQ(call_err("host_save", host_input("nuevo", "pw")),
              (nlohmann::json{{"code", "other"},
                              {"message", "abriendo el llavero del sistema: el servicio de secretos no respondió en 150 ms"}}));
    EXPECT_EQ(call_ok("hosts_list"), nlohmann::json::array());

    secrets::set_call_limit(20s);
    const auto saved = call_ok("host_save", host_input("lento", "pw"));
    ASSERT_EQ(saved["savedSecrets"]["password"], true);
    const std::string id = saved["id"];

    // Reached, but a write past the limit: the edit is not saved, nor a new host, nor a key.
    secrets::set_call_limit(std::chrono::milliseconds(delay_ms / 2));
    const nlohmann::json late = {{"code", "other"},
                                 {"message", "guardando en el llavero del sistema: el servicio de secretos no respondió en 200 ms"}};
    // An edit reads the password it replaces first, to put it back should the write fail.
    EXPECT_EQ(call_err("host_save", host_input("renombrado", "otra", id))["message"],
              "leyendo del llavero del sistema: el servicio de secretos no respondió en 200 ms");
    EXPECT_EQ(call_err("host_save", host_input("otro", "pw")), late);
    EXPECT_EQ(call_err("key_generate", R"({"label":"k"})"), late);
    const auto hosts = call_ok("hosts_list");
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0]["label"], "lento");
    EXPECT_EQ(hosts[0]["updatedAt"], saved["updatedAt"]);
    EXPECT_EQ(call_ok("keys_list"), nlohmann::json::array());
    // A delete that cannot clear the secrets keeps the host.
    EXPECT_EQ(call_err("host_delete", nlohmann::json{{"id", id}}.dump())["message"],
              "borrando del llavero del sistema: el servicio de secretos no respondió en 200 ms");
    EXPECT_EQ(call_ok("hosts_list").size(), 1u);
}

TEST_F(SlowKeyringCommands, ListsAnswerAtOnceWhileTheStoreLaneWaitsOnTheKeyring) {
    secrets::set_call_limit(20s);
    auto save = start("host_save", host_input("lento", "pw"));
    auto generate = start("key_generate", R"({"label":"k"})");
    std::chrono::milliseconds slowest{0};
    int lists = 0;
    while (save.wait_for(0s) != std::future_status::ready) {
        const auto asked = std::chrono::steady_clock::now();
        for (const char* name : {"hosts_list", "keys_list", "snippets_list", "forwards_list"}) call_ok(name);
        slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked));
        ++lists;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(save.get().ok);
    EXPECT_TRUE(generate.get().ok);
    EXPECT_GE(lists, 5);
    EXPECT_LT(slowest, 100ms);
    EXPECT_EQ(call_ok("hosts_list").size(), 1u);
    EXPECT_EQ(call_ok("keys_list").size(), 1u);
}

}  // namespace
