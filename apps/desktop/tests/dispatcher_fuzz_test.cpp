// Any text handed to the dispatcher gets exactly one answer and never
// crashes the process.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include "command_fixture.hpp"

namespace {

// Sends damaged and oversized argument texts to real commands and checks that what comes back
// parses as JSON. One test makes small random edits to valid requests; the other builds deep or
// long values and also limits how far the memory of the process may grow. Both draw from
// generators with fixed seeds, so a failing run can be repeated.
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
            // The position may equal the length. An erase is then replaced by an insert, which
            // appends; elsewhere the erase takes 1 to 4 bytes and stops at the end of the text.
            std::size_t pos = rng() % (text.size() + 1);
            if (rng() % 2 && pos < text.size()) {
                text.erase(pos, 1 + rng() % 4);
            } else {
                // Bytes go in one at a time, so half of the two-byte \xc3\xa9, or a lone \xff, can
                // land in the text and make it invalid UTF-8.
                text.insert(pos, 1, alphabet[rng() % alphabet.size()]);
            }
        }
        const char* name = names[rng() % std::size(names)];
        if (std::string_view(name) == "hosts_import_ssh_config") continue;  // reads the user's files
        auto o = call(name, text);
        EXPECT_FALSE(o.json.empty());
        // call gives `not handled` for an unknown name, which is not JSON, so a command dropped
        // from the table fails here too.
        EXPECT_TRUE(nlohmann::json::accept(o.json)) << o.json;
    }
}

// The peak resident memory of this process since the last reset, in kB.
long peak_rss_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

long current_rss_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
}

// Requests of every depth up to far past the bound and up to a few MB, in the
// shapes a hostile page could send: refused or answered, each in memory linear
// in its size, never by recursing per level.
TEST_F(DispatchFuzz, NestingAndSizeKeepMemoryBounded) {
    // The temporary stream closes at the end of this statement, so the write is flushed before the
    // baseline is read.
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the present
    const long baseline = current_rss_kb();
    ASSERT_GT(baseline, 0);

    // depth counts steps, not levels: the third kind of step opens an object and an array, so 3
    // steps open 4 levels.
    auto nest = [](std::size_t depth, int shape) {
        std::string open, close;
        for (std::size_t i = 0; i < depth; ++i) {
            switch ((shape + i) % 3) {
                case 0: open += '['; close += ']'; break;
                case 1: open += R"({"a":)"; close += '}'; break;
                default: open += R"({"x":1,"kind":[)"; close += "]}"; break;
            }
        }
        std::reverse(close.begin(), close.end());
        return open + "\"v\"" + close;
    };
    std::mt19937 rng(99);
    // Values on both sides of the bound of 128, then far past it. Three steps add 25 characters,
    // so 200000 steps make about 1.7 MB.
    const std::size_t depths[] = {1, 3, 64, 127, 128, 129, 1000, 40000, 100000, 200000};
    const char* commands[][2] = {{"host_save", "input"}, {"session_open_ssh", "request"}, {"settings_set", "value"},
                                 {"snippet_save", "input"}, {"forward_save", "input"}, {"key_import", "label"}};
    for (std::size_t depth : depths) {
        for (int shape = 0; shape < 3; ++shape) {
            const auto& [name, key] = commands[rng() % std::size(commands)];
            std::string value = nest(depth, shape);
            std::string cut = value.substr(0, rng() % (value.size() + 1));  // unbalanced too
            for (const std::string& args : {R"({"key":"k",")" + std::string(key) + "\":" + value + "}",
                                            R"({")" + std::string(key) + "\":" + cut + "}", value,
                                            R"({"key":"k","value":1,"pad":")" + std::string(depth, 'x') + "\"}"}) {
                auto o = call(name, args);
                EXPECT_TRUE(nlohmann::json::accept(o.json)) << name << " depth " << depth;
                // Picks out the first of the four texts: the padded one starts the same way but is
                // flat, and the cut one may have lost its depth. Above 128 steps the bound is
                // passed whatever the shape.
                if (depth > 128 && args.starts_with(R"({"key":"k",")") && !args.contains("pad")) {
                    EXPECT_NE(o.json.find("nested more than 128 levels deep"), std::string::npos) << o.json;
                }
            }
        }
    }
    const long grown_mb = (peak_rss_kb() - baseline) / 1024;
    EXPECT_LT(grown_mb, 50) << "peak memory grew by " << grown_mb << " MB";
}

}  // namespace
