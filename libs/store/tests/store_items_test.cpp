// Keys, snippets, forward rules and settings; column rules of their tables;
// the store shared by several threads.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "store_fixture.hpp"

using namespace kelo_core;
using nlohmann::json;

namespace {

// Takes a pointer to the member to collect, since keys and forward rules have a label while
// snippets have a name. The list order is kept.
template <class T, class Field>
std::vector<std::string> names(const std::vector<T>& items, Field field) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.*field);
    return out;
}

}  // namespace

// The second save of k1 differs in every field but the id. Key type, public key, fingerprint and
// creation time must stay as first saved, so an upsert cannot swap the key behind an existing id.
TEST_F(StoreTest, KeyUpsertChangesOnlyLabelAndPassphraseFlag) {
    SshKey first{"k1", "b", "ssh-ed25519", "ssh-ed25519 AAA", "SHA256:old", false, 100};
    ASSERT_TRUE(store->upsert_key(first));
    ASSERT_TRUE(store->upsert_key(SshKey{"k2", "A", "ssh-rsa", "ssh-rsa B", "SHA256:b", false, 1}));
    ASSERT_TRUE(store->upsert_key(SshKey{"k3", "a", "ssh-rsa", "ssh-rsa C", "SHA256:c", true, 2}));

    ASSERT_TRUE(store->upsert_key(SshKey{"k1", "renamed", "ssh-rsa", "other", "SHA256:new", true, 5}));
    auto got = store->get_key("k1");
    ASSERT_TRUE(got && *got);
    // Starts from the first record, so any other field the second save managed to change would
    // show up as a difference.
    SshKey want = first;
    want.label = "renamed";
    want.has_passphrase = true;
    EXPECT_EQ(**got, want);

    auto list = store->list_keys();
    ASSERT_TRUE(list);
    auto order = names(*list, &SshKey::label);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[2], "renamed");  // "A" and "a" tie and come first, in SQLite's order

    ASSERT_TRUE(store->delete_key("k1"));
    EXPECT_EQ(*store->get_key("k1"), std::nullopt);
}

// Saving s1 again takes the new name, command and updated_at, but created_at stays 10 although 99
// was passed.
TEST_F(StoreTest, SnippetUpsertKeepsCreatedAt) {
    ASSERT_TRUE(store->upsert_snippet(Snippet{"s1", "list", "ls -la", 10, 10}));
    ASSERT_TRUE(store->upsert_snippet(Snippet{"s1", "List all", "ls -lah", 99, 20}));
    ASSERT_TRUE(store->upsert_snippet(Snippet{"s2", "disk", "df -h", 1, 1}));
    ASSERT_TRUE(store->upsert_snippet(Snippet{"s3", "Zap", "rm -rf ./tmp", 1, 1}));
    auto list = store->list_snippets();
    ASSERT_TRUE(list);
    // Sorted by name without regard to case; by byte value "disk" would come last.
    EXPECT_EQ(names(*list, &Snippet::name), (std::vector<std::string>{"disk", "List all", "Zap"}));
    EXPECT_EQ((*list)[1], (Snippet{"s1", "List all", "ls -lah", 10, 20}));
    ASSERT_TRUE(store->delete_snippet("s1"));
    EXPECT_EQ(store->list_snippets()->size(), 2u);
}

// Unlike a key, a rule may be changed completely under the same id, even moved to another host.
// The hosts h1 and h2 are never saved here, and the store accepts the rules all the same.
TEST_F(StoreTest, ForwardUpsertChangesAllButCreatedAt) {
    ASSERT_TRUE(store->upsert_forward(Forward{"f1", "db", "h1", "127.0.0.1", 5432, "db.internal", 5432, 50}));
    Forward changed{"f1", "Web", "h2", "0.0.0.0", 8080, "web.internal", 80, 999};
    ASSERT_TRUE(store->upsert_forward(changed));
    ASSERT_TRUE(store->upsert_forward(make_forward("f2", "api", "h1")));
    auto got = store->get_forward("f1");
    ASSERT_TRUE(got && *got);
    // The 999 passed in is ignored; the row keeps the 50 from its first save.
    changed.created_at = 50;
    EXPECT_EQ(**got, changed);
    EXPECT_EQ(names(*store->list_forwards(), &Forward::label), (std::vector<std::string>{"api", "Web"}));
    ASSERT_TRUE(store->delete_forward("f1"));
    EXPECT_EQ(*store->get_forward("f1"), std::nullopt);
}

// Breaks one column at a time through the raw connection and checks that the reader's error names
// that column. The cases use both list calls and single lookups.
TEST_F(StoreTest, ItemColumnRules) {
    // Puts one valid row in each table. The values are positional, so they must follow the column
    // order of the schema, and the DELETEs clear out what the previous case broke.
    const std::string good_rows = R"(
        DELETE FROM ssh_keys; DELETE FROM snippets; DELETE FROM forwards; DELETE FROM known_hosts;
        INSERT INTO ssh_keys VALUES ('k', 'K', 'ssh-ed25519', 'pk', 'fp', 0, 1);
        INSERT INTO snippets VALUES ('s', 'S', 'ls', 1, 1);
        INSERT INTO forwards VALUES ('f', 'F', 'h', '127.0.0.1', 1, 'd', 2, 3);
        INSERT INTO known_hosts VALUES ('h', 22, 't', 'fp', 'pk', 1);)";
    struct Case {
        const char* table;
        const char* column;
        const char* value;
        std::function<std::string(kelo_store::Store&)> read;  // error text, or "ok"
    };
    // Reduces results of different types to one string, so readers that return lists and readers
    // that return single records fit the same table of cases.
    auto err = [](const auto& r) { return r ? std::string("ok") : r.error().full(); };
    auto keys = [&](kelo_store::Store& s) { return err(s.list_keys()); };
    auto key = [&](kelo_store::Store& s) { return err(s.get_key("k")); };
    auto snippets = [&](kelo_store::Store& s) { return err(s.list_snippets()); };
    auto forwards = [&](kelo_store::Store& s) { return err(s.list_forwards()); };
    auto forward = [&](kelo_store::Store& s) { return err(s.get_forward("f")); };
    auto known = [&](kelo_store::Store& s) { return err(s.list_known_hosts()); };
    auto known_one = [&](kelo_store::Store& s) { return err(s.known_host("h", 22)); };
    // X'6c73' holds the bytes of "ls" but is refused all the same, because a blob is not text.
    // 65536 is one past the largest port, and the bytes C0 AF are not valid UTF-8.
    const Case cases[] = {
        {"ssh_keys", "has_passphrase", "'yes'", keys},
        {"ssh_keys", "fingerprint", "X'00'", key},
        {"ssh_keys", "created_at", "2.5", keys},
        {"snippets", "command", "X'6c73'", snippets},
        {"snippets", "updated_at", "'later'", snippets},
        {"forwards", "bind_port", "65536", forwards},
        {"forwards", "dest_port", "-1", forward},
        {"forwards", "host_id", "CAST(X'C0AF' AS TEXT)", forwards},
        {"known_hosts", "port", "100000", known},
        {"known_hosts", "added_at", "'x'", known_one},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column + " = " + c.value);
        raw_sql(good_rows);
        // The untouched row has to read well first; otherwise the error below could come from
        // good_rows and not from the UPDATE.
        ASSERT_EQ(c.read(*store), "ok");
        raw_sql(std::string("UPDATE ") + c.table + " SET " + c.column + " = " + c.value);
        std::string got = c.read(*store);
        EXPECT_NE(got.find(c.column), std::string::npos) << got;
    }
    // Any non-zero integer is true.
    raw_sql("UPDATE ssh_keys SET has_passphrase = -7");
    // The row 'k' is still a good one here, since the last case rebuilt every table and then
    // changed only known_hosts.
    EXPECT_TRUE((*store->get_key("k"))->has_passphrase);
}

// Each value is written under the same key, so every pass after the first also checks that a save
// replaces the earlier value, whatever its type was.
TEST_F(StoreTest, SettingsRoundTrip) {
    EXPECT_EQ(*store->get_setting("ui"), std::nullopt);

    // Includes the largest unsigned 64-bit integer, which a signed or floating-point step would
    // damage, and a string with a newline, quotes, a tab and a control character, which must be
    // escaped in the stored text.
    const json values[] = {
        nullptr,
        json::object(),
        json::array(),
        false,
        -12,
        18446744073709551615u,
        2.5,
        "línea\n\"citada\"\t\x01/",
        json::parse(R"({"theme":"dark","fonts":["a","b"],"size":{"w":3,"h":null}})"),
    };
    for (const auto& v : values) {
        ASSERT_TRUE(store->set_setting("ui", v));
        auto got = store->get_setting("ui");
        ASSERT_TRUE(got) << got.error().full();
        ASSERT_TRUE(got->has_value()) << v.dump();  // a stored null is not absent
        EXPECT_EQ(**got, v);
    }
    // An empty key is a key like any other, not an error.
    ASSERT_TRUE(store->set_setting("", "empty key"));
    EXPECT_EQ(*store->get_setting(""), json("empty key"));
}

// The same value always gives the same text: "b" is added before "a", and "z" before "y", yet the
// stored members are sorted at both levels and have no spaces between them.
TEST_F(StoreTest, SettingsAreStoredCompactWithSortedMembers) {
    json value = json::object();
    value["b"] = 1;
    value["a"] = json::array({json::object({{"z", true}, {"y", nullptr}})});
    ASSERT_TRUE(store->set_setting("k", value));
    auto stmt = raw().query("SELECT value FROM settings WHERE key = ?1", "k");
    ASSERT_TRUE(stmt && *stmt->next());
    EXPECT_EQ(stmt->columns().text(0), R"({"a":[{"y":null,"z":true}],"b":1})");
}

// The texts go in through the raw connection because set_setting takes a parsed value and so
// cannot write broken JSON.
TEST_F(StoreTest, SettingTextsThatDoNotParse) {
    struct Case {
        const char* text;
        bool parses;
    };
    // The whole text must be one JSON value. Anything after it but whitespace is refused, as in
    // {"a":1}{}, while a bare string is a complete value.
    const Case cases[] = {
        {"not json", false},
        {"", false},
        {R"({"a":1} x)", false},
        {R"({"a":1}{})", false},
        {"[1,", false},
        {"  {\"a\":1} \n\t", true},
        {"\"text\"", true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(raw().execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('k', ?1)", c.text));
        auto got = store->get_setting("k");
        if (c.parses) {
            EXPECT_TRUE(got && *got) << c.text;
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.error().chain().front(), "ajuste inválido") << c.text;
            // The second entry is the cause beneath the "ajuste inválido" context.
            EXPECT_EQ(got.error().chain().size(), 2u);
        }
    }
}

// All threads use one Store object with no lock in the test, so the store itself has to keep their
// calls apart.
TEST_F(StoreTest, SharedAcrossThreads) {
    constexpr int threads = 4;
    constexpr int rounds = 20;
    std::vector<std::thread> workers;
    std::atomic<int> failures = 0;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while the threads are already
        // running; the rest outlives them thanks to the joins below.
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                // Ids such as "2-7" are unique to a thread and round, so no thread replaces or
                // deletes another's rows and the final counts are exact.
                std::string id = std::to_string(t) + "-" + std::to_string(i);
                bool ok = store->upsert_host(make_host(id, id)).has_value() &&
                          store->upsert_forward(make_forward("f" + id, id, id)).has_value() &&
                          store->list_hosts().has_value() && store->set_setting(id, i).has_value();
                // Every other host goes again, with its forward rule.
                if (i % 2 == 0) ok = ok && store->delete_host(id).has_value();
                // Counted in an atomic and checked after the joins, so the workers need no test
                // assertions of their own.
                if (!ok) ++failures;
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures, 0);
    // Of 20 rounds the ten even ones delete their host again, so each of the 4 threads leaves 10
    // and the total is 40. The rules come to the same number because delete_host takes the host's
    // rule with it.
    EXPECT_EQ(store->list_hosts()->size(), std::size_t(threads * rounds / 2));
    EXPECT_EQ(store->list_forwards()->size(), std::size_t(threads * rounds / 2));
}
