// Bounded fuzz loop over the configuration reader: random bytes and mutations
// of a real configuration must never crash, and every result must keep the
// properties the format guarantees.

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "kelo/core/text.hpp"
#include "kelo/import/ssh_config.hpp"
#include "kelo/test/fuzz_text.hpp"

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

constexpr std::string_view kAlphabet =
    "Host Match User Port IdentityFile \"=#*?!+0123456789\r\n\t \xc2\xa0\xe3\x80\x80\xff";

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
        const std::string text =
            i % 4 == 0 ? kelo_test::random_bytes(rng, 128) : kelo_test::mutate(kSeed, rng, kAlphabet, 8);
        check(text);
        if (HasFatalFailure()) return;
    }
}
