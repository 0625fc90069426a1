// Bounded fuzz loop: arbitrary bytes in the stored JSON columns and setting
// values must read back as a value or an error, never a crash.

#include <gtest/gtest.h>

#include <random>

#include "kelo/core/json.hpp"
#include "store_fixture.hpp"

namespace {

std::string random_text(std::mt19937& rng) {
    const std::string seeds[] = {
        R"({"kind":"key","path":"~/.ssh/id","keyId":null})",
        R"({"password":true,"privateKey":false,"passphrase":true})",
        R"({"theme":"dark","sizes":[1,2.5,-3e9],"x":{"y":null}})",
    };
    std::string s;
    if (rng() % 3 == 0) {
        s.resize(rng() % 48);
        for (auto& c : s) c = static_cast<char>(rng());
        return s;
    }
    s = seeds[rng() % 3];
    const std::string alphabet = std::string("{}[]\":,\\ ntrufalsekind0123456789\xff\xc3\xa9", 42) + '\0';
    for (int edits = 1 + static_cast<int>(rng() % 5); edits > 0; --edits) {
        std::size_t pos = rng() % (s.size() + 1);
        switch (rng() % 3) {
            case 0: s.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
            case 1: if (pos < s.size()) s.erase(pos, 1); break;
            default: if (pos < s.size()) s[pos] = static_cast<char>(rng()); break;
        }
    }
    return s;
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
