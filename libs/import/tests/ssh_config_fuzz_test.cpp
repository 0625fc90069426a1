// Bounded fuzz loop over the configuration reader: random bytes and mutations
// of a real configuration must never crash, and every result must keep the
// properties the format guarantees.

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "kelo/core/text.hpp"
#include "kelo/import/ssh_config.hpp"

using namespace kelo_import;

namespace {

// Wall-clock cap of the loop; the iteration count ends it earlier on a fast machine.
constexpr auto kBudget = std::chrono::seconds(3);
constexpr int kIterations = 30000;

const std::string kSeed =
    "# comment\r\n"
    "User early\n"
    "Host web db\n"
    "  HostName = \"10.0.0.5\"\n"
    "  User deploy\n"
    "  Port +2222\n"
    "  IdentityFile ~/.ssh/id_ed25519\n"
    "Host !bad good prod-*\n"
    "\tPort=70000\n"
    "Match host x\n"
    "  User m\n"
    "Host\u00a0uni\u3000code\n"
    "HOSTNAME\u2003h#1\n";

std::string mutate(std::string s, std::mt19937& rng) {
    const std::string alphabet = "Host Match User Port IdentityFile \"=#*?!+0123456789\r\n\t \xc2\xa0\xe3\x80\x80\xff";
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits; ++i) {
        std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 4) {
            case 0: s.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
            case 1: if (pos < s.size()) s.erase(pos, 1 + rng() % 4); break;
            case 2: if (pos < s.size()) s[pos] = static_cast<char>(rng()); break;
            default: {
                if (s.empty()) break;
                std::size_t from = rng() % s.size(), len = rng() % 16;
                s.insert(pos, s.substr(from, len));
            }
        }
    }
    return s;
}

std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void check(const std::string& text) {
    std::vector<ImportedHost> hosts = parse_ssh_config(text);
    for (const auto& h : hosts) {
        ASSERT_FALSE(h.alias.empty()) << text;
        ASSERT_EQ(h.alias.find_first_of("*?! \t\r\n"), std::string::npos) << text;
        ASSERT_EQ(kelo_core::trim(h.alias), h.alias) << text;
        // Every field is a slice of one line of the text.
        ASSERT_NE(text.find(h.alias), std::string::npos) << text;
        ASSERT_NE(text.find(h.hostname), std::string::npos) << text;
        ASSERT_NE(text.find(h.user.value_or("")), std::string::npos) << text;
        ASSERT_NE(text.find(h.identity_file.value_or("")), std::string::npos) << text;
    }
    ASSERT_EQ(parse_ssh_config(crlf(text)), hosts) << text;
}

}  // namespace

TEST(ParseSshConfigFuzz, NeverCrashesAndKeepsInvariants) {
    std::mt19937 rng(20260107);
    auto deadline = std::chrono::steady_clock::now() + kBudget;
    for (int i = 0; i < kIterations && std::chrono::steady_clock::now() < deadline; ++i) {
        std::string text;
        if (i % 4 == 0) {
            text.resize(rng() % 128);
            for (auto& c : text) c = static_cast<char>(rng());
        } else {
            text = mutate(kSeed, rng);
        }
        check(text);
        if (HasFatalFailure()) return;
    }
}
