// Bounded fuzz loop over the two record readers: random bytes and mutations
// of valid texts must give a value or an error, never a crash.

#include <gtest/gtest.h>

#include <random>

#include "kelo/core/json.hpp"

using namespace kelo_core;

namespace {

std::string mutate(std::string s, std::mt19937& rng) {
    const std::string alphabet = "{}[]\":,\\ntrufalsekindpathkeyIdpasswordprivateKeypassphrase0123456789 \x00\xff\xc3";
    int edits = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < edits; ++i) {
        std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 3) {
            case 0: s.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
            case 1: if (pos < s.size()) s.erase(pos, 1); break;
            default: if (pos < s.size()) s[pos] = static_cast<char>(rng()); break;
        }
    }
    return s;
}

}  // namespace

TEST(ReadersFuzz, NeverCrash) {
    const std::string seeds[] = {
        R"({"kind":"key","path":"~/.ssh/id","keyId":null})",
        R"({"kind":"password"})",
        R"({"password":true,"privateKey":false,"passphrase":false})",
    };
    std::mt19937 rng(20261217);
    for (int i = 0; i < 40000; ++i) {
        std::string text;
        if (i % 4 == 0) {
            text.resize(rng() % 64);
            for (auto& c : text) c = static_cast<char>(rng());
        } else {
            text = mutate(seeds[rng() % 3], rng);
        }
        auto a = parse_auth_method(text);
        auto s = parse_saved_secrets(text);
        if (a) (void)write(*a);
        if (s) (void)write(*s);
    }
    SUCCEED();
}
