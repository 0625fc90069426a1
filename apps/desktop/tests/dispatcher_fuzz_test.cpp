// Any text handed to the dispatcher gets exactly one answer and never
// crashes the process.

#include <gtest/gtest.h>

#include <random>

#include "command_fixture.hpp"

namespace {

class DispatchFuzz : public kelo_test::CommandFixture {};

TEST_F(DispatchFuzz, EveryRequestAnsweredOnce) {
    const char* names[] = {"ui_log", "settings_get", "settings_set", "snippet_save", "host_save", "host_delete",
                           "host_duplicate", "known_host_delete", "key_import", "session_open_ssh",
                           "session_resize", "forward_save", "selftest_target", "hosts_import_ssh_config"};
    const std::string seeds[] = {
        R"({"input":{"id":null,"label":"l","hostname":"h","port":22,"username":"u","auth":{"kind":"key","path":"p"},"group":"g","password":"x"}})",
        R"({"request":{"quick":{"hostname":"h","port":22,"username":"u"},"remember":true},"cols":80,"rows":24,"onData":{"__channel":1}})",
        R"({"key":"ui","value":{"a":[1,2,{"b":null}]},"input":["i","n","c"]})",
        R"({"host":"h","port":22,"id":"x","label":"l","level":"e","message":"m"})",
    };
    const std::string alphabet = "{}[]\":,\\0123456789-.eEtrufalsn __channelidportinputkind \xc3\xa9\xff";
    std::mt19937 rng(4711);
    for (int i = 0; i < 3000; ++i) {
        std::string text = seeds[rng() % std::size(seeds)];
        int edits = static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            std::size_t pos = rng() % (text.size() + 1);
            if (rng() % 2 && pos < text.size()) {
                text.erase(pos, 1 + rng() % 4);
            } else {
                text.insert(pos, 1, alphabet[rng() % alphabet.size()]);
            }
        }
        const char* name = names[rng() % std::size(names)];
        if (std::string_view(name) == "hosts_import_ssh_config") continue;  // reads the user's files
        auto o = call(name, text);
        EXPECT_FALSE(o.json.empty());
        EXPECT_TRUE(nlohmann::json::accept(o.json)) << o.json;
    }
}

}  // namespace
