// Bounded fuzz loop over the two record readers: random bytes and mutations
// of valid texts must give a value or an error, never a crash.

#include <gtest/gtest.h>

#include <random>
#include <string_view>

#include "kelo/core/json.hpp"
#include "kelo/test/fuzz_text.hpp"

using namespace kelo_core;
using namespace std::string_view_literals;

TEST(ReadersFuzz, NeverCrash) {
    constexpr auto kAlphabet = "{}[]\":,\\ntrufalsekindpathkeyIdpasswordprivateKeypassphrase0123456789 \x00\xff\xc3"sv;
    const std::string seeds[] = {
        R"({"kind":"key","path":"~/.ssh/id","keyId":null})",
        R"({"kind":"password"})",
        R"({"password":true,"privateKey":false,"passphrase":false})",
    };
    std::mt19937 rng(20261217);
    for (int i = 0; i < 40000; ++i) {
        const std::string text = i % 4 == 0 ? kelo_test::random_bytes(rng, 64)
                                            : kelo_test::mutate(seeds[rng() % 3], rng, kAlphabet, 6);
        auto a = parse_auth_method(text);
        auto s = parse_saved_secrets(text);
        if (a) (void)write(*a);
        if (s) (void)write(*s);
    }
    SUCCEED();
}
