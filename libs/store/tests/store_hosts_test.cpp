// Saved hosts and known hosts: order, upsert rules, deletion with forward
// rules, and rows the store would never write.

#include <gtest/gtest.h>

#include "kelo/core/json.hpp"
#include "store_fixture.hpp"

using namespace kelo_core;

namespace {

// Copies out the labels in list order, so one comparison checks both which rows came back and how
// they were sorted. Works for any record with a label, here hosts and forward rules.
template <class T>
std::vector<std::string> labels(const std::vector<T>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.label);
    return out;
}

}  // namespace

// The labels and groups are picked so that a byte-wise sort would fail: it would put "Prod" before
// "dev", and "Z" before "b" within one group.
TEST_F(StoreTest, HostsListByGroupThenLabelCaseFolded) {
    auto empty = store->list_hosts();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // "Prod" here and "prod" on host 5 must count as one group when sorting, which leaves their
    // labels to decide between them.
    ASSERT_TRUE(store->upsert_host(make_host("1", "b", "Prod")));
    ASSERT_TRUE(store->upsert_host(make_host("2", "a")));
    ASSERT_TRUE(store->upsert_host(make_host("3", "C", "dev")));
    ASSERT_TRUE(store->upsert_host(make_host("4", "d", "")));  // empty group sorts with no group
    ASSERT_TRUE(store->upsert_host(make_host("5", "Z", "prod")));
    auto hosts = store->list_hosts();
    ASSERT_TRUE(hosts) << hosts.error().full();
    // "a" and "d" have no group and come first, then "C" from dev, then "b" and "Z" from the two
    // spellings of prod.
    EXPECT_EQ(labels(*hosts), (std::vector<std::string>{"a", "d", "C", "b", "Z"}));
}

// Saves a host with every optional field filled, then saves the same id again with those fields
// unset. The second save must overwrite them with nothing instead of keeping the old values;
// created_at alone survives from the first.
TEST_F(StoreTest, HostRoundTripAndUpsertKeepsOnlyCreatedAt) {
    Host full = make_host("h1", "Web", "Prod");
    // The largest port that fits in 16 bits; 70000 is refused on reading in HostColumnRules.
    full.port = 65535;
    full.auth = AuthKey{"~/.ssh/id_ed25519", "key-1"};
    full.saved_secrets = SavedSecrets{true, false, true};
    full.os = "debian";
    // A negative time must come back unchanged, so times are kept as signed numbers.
    full.created_at = -5;
    full.updated_at = 9;
    full.last_used_at = 10;
    ASSERT_TRUE(store->upsert_host(full));
    auto got = store->get_host("h1");
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, full);

    // The stored JSON texts are the records' compact forms.
    auto stmt = raw().query("SELECT auth_json, saved_secrets_json FROM hosts WHERE id = ?1", "h1");
    // next() has to step onto the row before its columns can be read; the inner value is false if
    // no row matched.
    ASSERT_TRUE(stmt && *stmt->next());
    auto cols = stmt->columns();
    // The exact text matters, member order included: these records write kind, path, keyId in that
    // order, while settings come out sorted by name.
    EXPECT_EQ(cols.text(0), R"({"kind":"key","path":"~/.ssh/id_ed25519","keyId":"key-1"})");
    EXPECT_EQ(cols.text(1), R"({"password":true,"privateKey":false,"passphrase":true})");

    // make_host leaves group, os, last use and the secret flags at their defaults, so this record
    // carries nothing over from the full one.
    Host changed = make_host("h1", "Web 2");
    changed.hostname = "web.example";
    changed.port = 2222;
    changed.username = "deploy";
    changed.auth = AuthAgent{};
    changed.created_at = 777;  // ignored for an existing id
    changed.updated_at = 20;
    ASSERT_TRUE(store->upsert_host(changed));
    got = store->get_host("h1");
    ASSERT_TRUE(got && *got);
    Host want = changed;
    // The expected row is the second record with created_at put back to -5; the 777 passed in must
    // not show up.
    want.created_at = full.created_at;  // group, os and last use are cleared
    EXPECT_EQ(**got, want);

    // An unknown id is a success holding an empty optional, so callers can tell "no such host"
    // from a failed read.
    auto missing = store->get_host("nope");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
}

// Comparing the whole record shows that neither call moves updated_at, which stays at the 1000 set
// by make_host.
TEST_F(StoreTest, TouchAndOsChangeOneColumn) {
    ASSERT_TRUE(store->upsert_host(make_host("h", "H")));
    ASSERT_TRUE(store->touch_host("h", 12345));
    ASSERT_TRUE(store->set_host_os("h", "ubuntu"));
    auto got = store->get_host("h");
    ASSERT_TRUE(got && *got);
    Host want = make_host("h", "H");
    want.last_used_at = 12345;
    want.os = "ubuntu";
    EXPECT_EQ(**got, want);
}

TEST_F(StoreTest, ManyHostsAreSavedAllOrNone) {
    ASSERT_TRUE(store->upsert_hosts({make_host("a", "A"), make_host("b", "B")}));
    EXPECT_EQ(labels(*store->list_hosts()), (std::vector<std::string>{"A", "B"}));
    // The third insert fails: the two before it are undone with it.
    raw_sql("CREATE TRIGGER refuse BEFORE INSERT ON hosts WHEN NEW.label = 'boom' BEGIN SELECT RAISE(ABORT, 'no'); END");
    // "C" and "D" pass the trigger and "boom" aborts. The trigger was created through the raw
    // connection but belongs to the database file, so it also fires for the store's own inserts.
    EXPECT_FALSE(store->upsert_hosts({make_host("c", "C"), make_host("d", "D"), make_host("e", "boom")}));
    EXPECT_EQ(labels(*store->list_hosts()), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(store->upsert_host(make_host("f", "F")));  // no transaction was left open
}

// Only the flags change, and only of a row that exists: nothing is inserted.
TEST_F(StoreTest, SecretFlagsAreAddedToAnExistingHostOnly) {
    // Starts with private_key already set, to show that the flags passed in are added to the
    // stored ones: the false given for private_key below must not clear it.
    Host h = make_host("h", "H");
    h.saved_secrets.private_key = true;
    ASSERT_TRUE(store->upsert_host(h));
    auto added = store->add_host_secret_flags("h", {.password = true, .private_key = false, .passphrase = false});
    ASSERT_TRUE(added);
    // The inner bool tells whether a row with that id was found; the outer result only tells
    // whether the call worked.
    EXPECT_TRUE(*added);
    h.saved_secrets.password = true;
    EXPECT_EQ(**store->get_host("h"), h);

    auto missing = store->add_host_secret_flags("gone", {.password = true, .private_key = false, .passphrase = true});
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    EXPECT_FALSE(*store->get_host("gone"));
}

// Rules are matched by the host id they carry, not by a host row being there. That is why f4,
// whose host was never saved, can be stored at all and can be cleaned up later.
TEST_F(StoreTest, DeletingAHostRemovesItsForwardRules) {
    ASSERT_TRUE(store->upsert_host(make_host("h1", "One")));
    ASSERT_TRUE(store->upsert_host(make_host("h2", "Two")));
    ASSERT_TRUE(store->upsert_forward(make_forward("f1", "a", "h1")));
    ASSERT_TRUE(store->upsert_forward(make_forward("f2", "b", "h2")));
    ASSERT_TRUE(store->upsert_forward(make_forward("f3", "c", "h1")));
    ASSERT_TRUE(store->upsert_forward(make_forward("f4", "d", "gone")));  // its host never existed

    ASSERT_TRUE(store->delete_host("h1"));
    // No host row has this id, yet the call succeeds and still removes f4. With f1 and f3 gone
    // along with h1, just f2, labelled "b", is left.
    ASSERT_TRUE(store->delete_host("gone"));
    EXPECT_EQ(labels(*store->list_hosts()), (std::vector<std::string>{"Two"}));
    EXPECT_EQ(labels(*store->list_forwards()), (std::vector<std::string>{"b"}));
}

// Changing or deleting zero rows is not an error in any of these calls, so callers need not check
// first that the row exists.
TEST_F(StoreTest, ChangesOfMissingRowsSucceed) {
    EXPECT_TRUE(store->delete_host("x"));
    EXPECT_TRUE(store->touch_host("x", 1));
    EXPECT_TRUE(store->set_host_os("x", "linux"));
    EXPECT_TRUE(store->delete_known_host("x", 22));
    EXPECT_TRUE(store->delete_key("x"));
    EXPECT_TRUE(store->delete_snippet("x"));
    EXPECT_TRUE(store->delete_forward("x"));
    // The touch and os calls above must not have created a host "x" as a side effect.
    EXPECT_TRUE(store->list_hosts()->empty());
}

// A known host is identified by its name and port together, and the name is case sensitive: "b"
// and "B" on port 22 are two separate entries.
TEST_F(StoreTest, KnownHosts) {
    const KnownHost keys[] = {
        {"b", 22, "ssh-ed25519", "SHA256:b", "ssh-ed25519 B", 1},
        {"B", 22, "ssh-ed25519", "SHA256:B", "ssh-ed25519 BB", 2},
        {"a", 22, "ssh-rsa", "SHA256:a", "ssh-rsa A", 3},
        {"h", 2222, "ssh-ed25519", "SHA256:h2", "k", 4},
        {"h", 22, "ssh-ed25519", "SHA256:h1", "k", 5},
    };
    for (const auto& k : keys) ASSERT_TRUE(store->save_known_host(k));
    auto list = store->list_known_hosts();
    ASSERT_TRUE(list) << list.error().full();
    std::vector<std::string> order;
    for (const auto& k : *list) order.push_back(k.host + ":" + std::to_string(k.port));
    // Unlike saved hosts, names sort here by byte value, so "B" comes before "a". Equal names are
    // then ordered by port, 22 before 2222.
    EXPECT_EQ(order, (std::vector<std::string>{"B:22", "a:22", "b:22", "h:22", "h:2222"}));

    // A second save of the same host and port replaces the whole row.
    KnownHost replaced{"h", 22, "ecdsa-sha2-nistp256", "SHA256:new", "ecdsa AAA", 99};
    ASSERT_TRUE(store->save_known_host(replaced));
    // Still five entries: the save replaced h:22 and did not add a sixth.
    EXPECT_EQ(store->list_known_hosts()->size(), 5u);
    EXPECT_EQ(*store->known_host("h", 22), replaced);
    EXPECT_EQ(*store->known_host("h", 2200), std::nullopt);

    ASSERT_TRUE(store->delete_known_host("h", 22));
    EXPECT_EQ(*store->known_host("h", 22), std::nullopt);
    // Deleting h:22 must leave the entry for the same name on another port.
    EXPECT_TRUE(*store->known_host("h", 2222));
}

// Bad flags never cost the user the host: the row still loads, with default flags. This is the
// opposite of auth_json, where a bad text makes the read fail.
TEST_F(StoreTest, SavedSecretsThatDoNotParseReadAsNone) {
    // The text counts as a whole or not at all. A missing member, a number in place of a bool, a
    // repeated member or an array drops every flag, so {"password":true} does not even keep its
    // password flag.
    const char* texts[] = {
        "{}",
        "",
        "not json",
        R"({"password":true})",
        R"({"password":1,"privateKey":false,"passphrase":false})",
        R"({"password":true,"privateKey":true,"passphrase":true,"password":true})",
        R"([true,true,true])",
    };
    ASSERT_TRUE(store->upsert_host(make_host("h", "H")));
    for (const char* text : texts) {
        ASSERT_TRUE(raw().execute("UPDATE hosts SET saved_secrets_json = ?1", text));
        auto got = store->get_host("h");
        ASSERT_TRUE(got && *got) << text;
        EXPECT_EQ((*got)->saved_secrets, SavedSecrets{}) << text;
        EXPECT_EQ(store->list_hosts()->size(), 1u) << text;
    }
    // An unknown member is tolerated as long as the three flags are present and valid.
    ASSERT_TRUE(raw().execute("UPDATE hosts SET saved_secrets_json = ?1",
                              R"({"password":true,"privateKey":false,"passphrase":false,"label":"x"})"));
    EXPECT_EQ((*store->get_host("h"))->saved_secrets, (SavedSecrets{true, false, false}));
}

// One unreadable auth_json fails the whole list, but a lookup by id fails only for the row
// concerned.
TEST_F(StoreTest, BadAuthJsonFailsListAndLookup) {
    ASSERT_TRUE(store->upsert_host(make_host("good", "m")));
    ASSERT_TRUE(store->upsert_host(make_host("bad1", "a")));
    ASSERT_TRUE(store->upsert_host(make_host("bad2", "b")));
    raw_sql(R"(UPDATE hosts SET auth_json = 'x' WHERE id = 'bad1';
               UPDATE hosts SET auth_json = '{"kind":"Password"}' WHERE id = 'bad2';)");

    // The first bad row in list order is the one reported.
    auto list = store->list_hosts();
    // "good" was saved first but its label "m" sorts last; bad1, labelled "a", leads the list. The
    // innermost error must therefore be the one for the text 'x', not for bad2.
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().chain().front(), "auth_json inválido");
    EXPECT_EQ(list.error().chain().back(), parse_auth_method("x").error().display());

    auto one = store->get_host("bad2");
    ASSERT_FALSE(one);
    // "Password" with a capital is refused as a kind. full() joins the context and its cause with
    // a colon and a space.
    EXPECT_EQ(one.error().full(), "auth_json inválido: " + parse_auth_method(R"({"kind":"Password"})").error().display());
    EXPECT_TRUE(*store->get_host("good"));
}

// Host 1 comes first in the list and has a bad auth_json, yet the port of host 2 is what gets
// reported. So the columns of the later rows must be read before a bad auth_json ends the call.
TEST_F(StoreTest, ColumnErrorWinsOverEarlierBadAuthJson) {
    ASSERT_TRUE(store->upsert_host(make_host("1", "a")));
    ASSERT_TRUE(store->upsert_host(make_host("2", "b")));
    raw_sql("UPDATE hosts SET auth_json = 'x' WHERE id = '1'; UPDATE hosts SET port = 70000 WHERE id = '2';");
    auto list = store->list_hosts();
    ASSERT_FALSE(list);
    // A column error stands alone in the chain, without the auth_json context around it.
    EXPECT_EQ(list.error().chain().size(), 1u);
    EXPECT_NE(list.error().display().find("port"), std::string::npos) << list.error().display();
}

TEST_F(StoreTest, HostColumnRules) {
    struct Case {
        const char* column;
        // Spliced unquoted into the UPDATE, so each case picks its own SQLite type: blob, text,
        // real or integer.
        const char* value;  // SQL expression
    };
    // SQLite lets a column hold a value of another type, so the store has to check types and
    // ranges when it reads. Each case breaks one column of an otherwise good row.
    const Case bad[] = {
        {"label", "X'41'"},                   // a blob is not text
        {"hostname", "CAST(X'FF' AS TEXT)"},  // not UTF-8
        {"port", "70000"},
        {"port", "-1"},
        {"port", "'ssh'"},
        {"created_at", "1.5"},
        {"updated_at", "'soon'"},
        {"last_used_at", "'soon'"},
        {"group_name", "X'00'"},
        {"os", "X'6c696e7578'"},
    };
    ASSERT_TRUE(store->upsert_host(make_host("h", "H")));
    for (const auto& c : bad) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.value);
        raw_sql(std::string("UPDATE hosts SET ") + c.column + " = " + c.value);
        auto list = store->list_hosts();
        auto one = store->get_host("h");
        ASSERT_FALSE(list);
        ASSERT_FALSE(one);
        EXPECT_NE(list.error().display().find(c.column), std::string::npos) << list.error().display();
        EXPECT_EQ(one.error().display(), list.error().display());
        // The row must be deleted, not just saved again: an upsert keeps the stored created_at, so
        // the bad 1.5 would survive into the cases after it.
        raw_sql("DELETE FROM hosts");
        ASSERT_TRUE(store->upsert_host(make_host("h", "H")));
    }
}
