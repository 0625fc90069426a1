// Bounded fuzz loop: arbitrary bytes in the stored JSON columns and setting
// values must read back as a value or an error, never a crash.

#include <gtest/gtest.h>

#include <random>
#include <string_view>

#include "kelo/core/json.hpp"
#include "kelo/test/fuzz_text.hpp"
#include "store_fixture.hpp"

using namespace std::string_view_literals;

namespace {

std::string random_text(std::mt19937& rng) {
    const std::string seeds[] = {
        R"({"kind":"key","path":"~/.ssh/id","keyId":null})",
        R"({"password":true,"privateKey":false,"passphrase":true})",
        R"({"theme":"dark","sizes":[1,2.5,-3e9],"x":{"y":null}})",
    };
    constexpr auto kAlphabet = "{}[]\":,\\ ntrufalsekind0123456789\xff\xc3\xa9\0"sv;
    if (rng() % 3 == 0) return kelo_test::random_bytes(rng, 48);
    return kelo_test::mutate(seeds[rng() % 3], rng, kAlphabet, 5);
}

}  // namespace

TEST_F(StoreTest, ArbitraryStoredTextsNeverCrash) {
    ASSERT_TRUE(store->upsert_host(make_host("h", "H")));
    std::mt19937 rng(4242);
    int parsed_hosts = 0;
    int parsed_settings = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string auth = random_text(rng);
        const std::string secrets = random_text(rng);
        const std::string setting = random_text(rng);
        ASSERT_TRUE(raw().execute("UPDATE hosts SET auth_json = ?1, saved_secrets_json = ?2", auth, secrets));
        ASSERT_TRUE(raw().execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('k', ?1)", setting));

        auto list = store->list_hosts();
        auto one = store->get_host("h");
        ASSERT_EQ(list.has_value(), one.has_value());
        if (one) {
            ++parsed_hosts;
            ASSERT_TRUE(*one);
            // What was read writes back and reads again as the same host.
            ASSERT_TRUE(store->upsert_host(**one));
            EXPECT_EQ(*store->get_host("h"), *one);
        } else {
            EXPECT_FALSE(one.error().full().empty());
        }
        auto value = store->get_setting("k");
        if (value) {
            ++parsed_settings;
            ASSERT_TRUE(*value);
            ASSERT_TRUE(store->set_setting("k", **value));
            EXPECT_EQ(*store->get_setting("k"), *value);
        } else {
            // Text that is not UTF-8 fails as a column; other text as a setting.
            const auto& outer = value.error().chain().front();
            EXPECT_TRUE(outer == "ajuste inválido" || outer.starts_with("column value")) << outer;
        }
    }
    // The loop reached both sides of each reader.
    EXPECT_GT(parsed_hosts, 0);
    EXPECT_GT(parsed_settings, 0);
}
