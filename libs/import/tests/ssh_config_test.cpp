/*
 * Runs the configuration parser over a table of small texts and compares the whole list of
 * candidates each one gives. The host helpers fill in the parser's own defaults, so a row spells
 * out only the fields it is about. Comparing whole lists also checks the order, the number of
 * candidates and the fields that should have kept their defaults. On a mismatch both lists are
 * turned into text for the message.
 */
#include <gtest/gtest.h>

#include "kelo/import/ssh_config.hpp"

using namespace kelo_import;

namespace {

using Hosts = std::vector<ImportedHost>;

// A null hostname stands for a block without HostName and gives the alias, as the parser does. An
// empty one is a value of its own: host("a", "") expects the empty text, which is what "HostName
// =" sets. user and identity keep the same distinction: nullopt for an option that was not set, ""
// for one set to nothing.
ImportedHost host(const char* alias, const char* hostname = nullptr, std::optional<std::string> user = std::nullopt,
                  std::optional<std::string> identity = std::nullopt, std::uint16_t port = 22) {
    return {alias, hostname ? hostname : alias, std::move(user), std::move(identity), port};
}

ImportedHost with_port(const char* alias, std::uint16_t port) { return host(alias, nullptr, {}, {}, port); }

// One line per candidate, in list order. An absent user or identity file gets a visible
// placeholder, so that a failure message tells it from an empty one, which leaves nothing between
// the bars.
std::string show(const Hosts& hosts) {
    std::string out;
    for (const auto& h : hosts)
        out += "{" + h.alias + " | " + h.hostname + " | " + h.user.value_or("<none>") + " | " +
               h.identity_file.value_or("<none>") + " | " + std::to_string(h.port) + "}\n";
    return out;
}

struct Case {
    const char* name;
    // Has to live through the parse: the parser works on views into it and copies what it returns.
    std::string text;
    Hosts want;
};

}  // namespace

// A row's outcome often depends on where its line stops in the parser. "Host" alone has no
// separator once trimmed, so the line is skipped and the previous block goes on; "Host =" has one,
// so it closes that block and opens one without aliases, whose options are dropped. That is why
// Port 3 reaches the candidate in the bare Host row but not in the empty value row.
TEST(ParseSshConfig, Cases) {
    // Rows for bad ports mostly set a valid port first: keeping 2000 shows that the bad line was
    // ignored, while 22 could also come from a reset. 65535 is the largest value sixteen bits
    // hold, so 65536 is out of range. One plus is removed, so "+2200" gives 2200, but "++22" still
    // starts with a sign that from_chars refuses, and "22 # ssh" fails because characters remain
    // after the digits.
    const Case cases[] = {
        {"empty text", "", {}},
        {"blank and comment lines only", "\n   \n# Host a\n\t\n", {}},
        {"last line without line feed", "Host a\nHostName h", {host("a", "h")}},
        {"block without options", "Host a b", {host("a"), host("b")}},
        {"options apply to every pattern", "Host web db\nHostName 10.0.0.5\n",
         {host("web", "10.0.0.5"), host("db", "10.0.0.5")}},
        {"blocks and patterns in file order", "Host b a\nHost c\nHost a\n",
         {host("b"), host("a"), host("c"), host("a")}},
        {"lone wildcard block swallows its options", "Host *\nUser x\nPort 1\nHost a\n", {host("a")}},
        {"wildcard patterns dropped", "Host !bad good prod-* a?c *.lan\n", {host("good")}},
        {"patterns split at runs of white space", "Host \t a  \t b\t\n", {host("a"), host("b")}},
        {"Unicode white space separates", "Host\u00a0a\u3000b\nHostName\u2003h\u2003\n",
         {host("a", "h"), host("b", "h")}},
        {"Unicode white space trimmed around the line", "\u2003\u00a0Host a\u00a0\n", {host("a")}},
        {"quoted Host value split after quotes removed", "Host \"a b\"\n", {host("a"), host("b")}},

        {"equals without blanks", "Host a\nHostName=h\n", {host("a", "h")}},
        {"equals with blanks", "Host a\nHostName = h\n", {host("a", "h")}},
        {"keyword in capitals", "Host a\nHOSTNAME h\n", {host("a", "h")}},
        {"keyword in mixed case with tab and equals", "hOsT a\nhostname\t=\th\n", {host("a", "h")}},
        {"every leading blank and equals removed", "Host a\nHostName= =  =h\n", {host("a", "h")}},
        {"keyword ends at the first equals", "Host a\nHostName=h=x y\n", {host("a", "h=x y")}},

        {"later HostName replaces", "Host a\nHostName h1\nHostName h2\n", {host("a", "h2")}},
        {"quotes around the value removed", "Host a\nHostName \"my.host\"\n", {host("a", "my.host")}},
        {"every outer quote removed, inner blanks kept", "Host a\nHostName \"\"\" x \"\"\n", {host("a", " x ")}},
        {"quote in the middle kept", "Host a\nHostName my\"host\n", {host("a", "my\"host")}},
        {"hash later in the line is part of the value", "Host a\nHostName h#1\nUser #u\n",
         {host("a", "h#1", "#u")}},
        {"hash after leading blanks is a comment", "Host a\n   # HostName x\n\t#User y\n", {host("a")}},

        {"two Users keep the last", "Host a\nUser u1\nUser u2\n", {host("a", nullptr, "u2")}},
        {"two IdentityFiles keep the first", "Host a\nIdentityFile ~/.ssh/one\nIdentityFile ~/.ssh/two\n",
         {host("a", nullptr, {}, "~/.ssh/one")}},
        {"identity file kept as written", "Host a\nIdentityFile \"~/my keys/id\"\n",
         {host("a", nullptr, {}, "~/my keys/id")}},
        {"empty User sets the empty text", "Host a\nUser \"\"\n", {host("a", nullptr, "")}},
        {"empty HostName sets the empty text", "Host a\nHostName =\n", {host("a", "")}},
        {"empty IdentityFile counts as the first", "Host a\nIdentityFile \"\"\nIdentityFile ~/.ssh/k\n",
         {host("a", nullptr, {}, "")}},
        {"keyword without a value changes nothing", "Host a\nUser u\nUser\nHostName\nPort\n",
         {host("a", nullptr, "u")}},

        {"port parsed", "Host a\nPort 2222\n", {with_port("a", 2222)}},
        {"invalid later port ignored", "Host a\nPort 2222\nPort abc\n", {with_port("a", 2222)}},
        {"later valid port wins", "Host a\nPort 2222\nPort 2200\n", {with_port("a", 2200)}},
        {"port above 65535 ignored", "Host a\nPort 70000\n", {with_port("a", 22)}},
        {"port 65536 ignored", "Host a\nPort 2000\nPort 65536\n", {with_port("a", 2000)}},
        {"port 65535 accepted", "Host a\nPort 65535\n", {with_port("a", 65535)}},
        {"port 0 accepted", "Host a\nPort 0\n", {with_port("a", 0)}},
        {"port with a trailing comment ignored", "Host a\nPort 2000\nPort 22 # ssh\n", {with_port("a", 2000)}},
        {"one leading plus accepted", "Host a\nPort +2200\n", {with_port("a", 2200)}},
        {"leading zeros accepted", "Host a\nPort 02200\n", {with_port("a", 2200)}},
        {"quoted port accepted", "Host a\nPort \"2200\"\n", {with_port("a", 2200)}},
        {"bad port forms ignored",
         "Host a\nPort 2000\nPort +\nPort ++22\nPort -22\nPort 22.0\nPort 0x16\nPort \"\"\nPort 2\u00a02\nPort "
         "\uff12\uff12\nPort 99999999999999999999\n",
         {with_port("a", 2000)}},

        {"options before the first Host ignored", "User root\nPort 2\nHostName x\nHost a\n", {host("a")}},
        {"Match block lines ignored up to the next Host",
         "Host a\nUser u\nMatch host x\nUser m\nHostName m\nHost b\nUser v\n",
         {host("a", nullptr, "u"), host("b", nullptr, "v")}},
        {"Match at the start", "Match all\nUser m\nHost a\n", {host("a")}},
        {"bare Match line skipped", "Host a\nMatch\nUser u\n", {host("a", nullptr, "u")}},
        {"bare Host line keeps the previous block", "Host a\nHost\nUser u\nHost \t\nPort 3\n",
         {host("a", nullptr, "u", {}, 3)}},
        {"Host with an empty value starts an empty block", "Host a\nHost =\nUser u\nHost \"\"\nPort 3\n", {host("a")}},
        {"other keywords ignored", "Host a\nProxyJump j\nInclude other\nIdentitiesOnly yes\nUserKnownHostsFile f\n",
         {host("a")}},
        {"same alias twice gives two candidates", "Host a\nUser u\nHost a\nUser v\n",
         {host("a", nullptr, "u"), host("a", nullptr, "v")}},
        {"carriage-return line ends", "Host a b\r\nHostName h\r\nUser u\r\nPort 2\r\n",
         {host("a", "h", "u", {}, 2), host("b", "h", "u", {}, 2)}},
        {"invalid UTF-8 passed through", "Host a\xff\nUser \xc3\n", {host("a\xff", nullptr, "\xc3")}},
        {"full block",
         "# personal\nHost gh github\n  HostName github.com\n  User git\n  IdentityFile ~/.ssh/gh\n  Port 443\n\n"
         "Host *\n  ServerAliveInterval 30\n",
         {host("gh", "github.com", "git", "~/.ssh/gh", 443), host("github", "github.com", "git", "~/.ssh/gh", 443)}},
    };
    // EXPECT_EQ does not end the test, so one run reports each failing row, with the row's name
    // first in its message.
    for (const auto& c : cases) {
        Hosts got = parse_ssh_config(c.text);
        EXPECT_EQ(got, c.want) << c.name << "\ngot:\n" << show(got) << "want:\n" << show(c.want);
    }
}
