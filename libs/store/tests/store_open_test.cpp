// Opening the database file: directory creation, migrations from every
// starting version, the all-or-nothing failed migration, open failures, and
// the lock wait towards other connections.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "store_fixture.hpp"

using kelo_store::Store;
using kelo_store::sqlite::Connection;

namespace {

// The schema an earlier release wrote at version 1, with one saved host.
constexpr const char* version_1_schema = R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE hosts (id TEXT PRIMARY KEY, label TEXT NOT NULL, hostname TEXT NOT NULL, port INTEGER NOT NULL,
    username TEXT NOT NULL, auth_json TEXT NOT NULL, group_name TEXT,
    saved_secrets_json TEXT NOT NULL DEFAULT '{}', created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
    last_used_at INTEGER);
CREATE TABLE known_hosts (host TEXT NOT NULL, port INTEGER NOT NULL, key_type TEXT NOT NULL,
    fingerprint TEXT NOT NULL, public_key TEXT NOT NULL, added_at INTEGER NOT NULL, PRIMARY KEY (host, port));
INSERT INTO hosts (id, label, hostname, port, username, auth_json, created_at, updated_at)
    VALUES ('old', 'Old', 'old.example', 22, 'me', '{"kind":"agent"}', 1, 2);
INSERT INTO known_hosts VALUES ('old.example', 22, 'ssh-ed25519', 'SHA256:x', 'ssh-ed25519 AAAA', 3);
PRAGMA user_version = 1;
)sql";

// Creates the parent folders first, because SQLite creates a missing database file but not a
// missing folder. The connection is a local and goes out of scope on return, before the store
// opens the same file. A failed ASSERT leaves only this helper: the test is marked failed, but its
// caller runs on.
void run_on_file(const std::filesystem::path& db, const std::string& sql) {
    std::filesystem::create_directories(db.parent_path());
    auto conn = Connection::open(db.string());
    ASSERT_TRUE(conn);
    auto done = conn->exec_batch(sql.c_str());
    ASSERT_TRUE(done) << done.error().full();
}

// The text value of the first row of a query.
std::string query_text(const std::filesystem::path& db, const std::string& sql) {
    // Reads through a connection of its own, so it sees what is committed in the file and not
    // state held only by the store's connection.
    auto conn = Connection::open(db.string());
    EXPECT_TRUE(conn);
    auto stmt = conn->query(sql);
    EXPECT_TRUE(stmt) << sql;
    auto row = stmt->next();
    // Two layers: the step must succeed, and it must have produced a row.
    EXPECT_TRUE(row && *row) << sql;
    auto columns = stmt->columns();
    std::string text = columns.text(0);
    EXPECT_FALSE(columns.error()) << sql;
    return text;
}

constexpr const char* user_version_sql = "SELECT CAST(user_version AS TEXT) FROM pragma_user_version";

// A file holding the current schema with one host, written by the store itself.
void current_file_with_host(const std::filesystem::path& db) {
    // The store goes out of scope at the end, so a run_on_file that follows does not work beside
    // it.
    auto store = Store::open(db);
    ASSERT_TRUE(store);
    auto saved = (*store)->upsert_host(make_host("old", "Old"));
    ASSERT_TRUE(saved);
}

}  // namespace

// Whatever state a file starts in, opening it must lead to the same end: version 2, write-ahead
// logging, the same tables and columns, and the old host kept where there was one.
TEST(StoreOpen, MigratesFromEveryVersion) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> prepare;
        bool has_old_host;
    };
    const Case cases[] = {
        {"new file in missing folders", [](const auto&) {}, false},
        {"empty file", [](const auto& db) { run_on_file(db, ""); }, false},
        {"version 1", [](const auto& db) { run_on_file(db, version_1_schema); }, true},
        {"version 2", current_file_with_host, true},
        {"version 5",
         [](const auto& db) {
             current_file_with_host(db);
             run_on_file(db, "PRAGMA user_version = 5");
         },
         true},
        {"negative version",
         [](const auto& db) {
             current_file_with_host(db);
             run_on_file(db, "PRAGMA user_version = -3");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Neither "a" nor "b" exists in the new folder. In the first case, whose prepare does
        // nothing, Store::open has to create both.
        auto db = dir / "a" / "b" / "kelo.db";
        c.prepare(db);

        auto store = Store::open(db);
        ASSERT_TRUE(store) << store.error().full();

        EXPECT_EQ(query_text(db, user_version_sql), "2");
        // Write-ahead logging is recorded in the database file, so a second connection reports it
        // too.
        EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(query_text(db, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                                 "WHERE type = 'table' ORDER BY name)"),
                  "forwards,hosts,known_hosts,settings,snippets,ssh_keys");
        // Columns come in table order. A freshly created hosts table must match a migrated one,
        // where `os` was added at the end.
        EXPECT_EQ(query_text(db, "SELECT group_concat(name, ',') FROM pragma_table_info('hosts')"),
                  "id,label,hostname,port,username,auth_json,group_name,saved_secrets_json,created_at,"
                  "updated_at,last_used_at,os");

        // A missing host is not an error: the result holds an empty optional, as in the "empty
        // file" case.
        auto old = (*store)->get_host("old");
        ASSERT_TRUE(old) << old.error().full();
        EXPECT_EQ(old->has_value(), c.has_old_host);
        if (c.has_old_host) {
            EXPECT_EQ((*old)->label, "Old");
            EXPECT_EQ((*old)->os, std::nullopt);
        }
        // Every table of version 2 is usable.
        EXPECT_TRUE((*store)->upsert_key(kelo_core::SshKey{"k", "K", "ssh-ed25519", "pk", "fp", false, 1}));
        EXPECT_TRUE((*store)->set_setting("ui", {{"theme", "dark"}}));
    }
}

// Looks at the values instead of the schema: the JSON text stored at version 1 must still parse
// into today's types.
TEST(StoreOpen, KeepsVersion1RowsAndOsIsNull) {
    TempDir dir;
    auto db = dir / "kelo.db";
    run_on_file(db, version_1_schema);
    auto store = Store::open(db);
    ASSERT_TRUE(store) << store.error().full();
    auto hosts = (*store)->list_hosts();
    ASSERT_TRUE(hosts) << hosts.error().full();
    ASSERT_EQ(hosts->size(), 1u);
    EXPECT_EQ((*hosts)[0].auth, kelo_core::AuthMethod(kelo_core::AuthAgent{}));
    EXPECT_EQ((*hosts)[0].saved_secrets, kelo_core::SavedSecrets{});  // the column default '{}'
    auto known = (*store)->list_known_hosts();
    ASSERT_TRUE(known);
    ASSERT_EQ(known->size(), 1u);
    EXPECT_EQ((*known)[0].fingerprint, "SHA256:x");
}

// The failure has to come midway to prove the rollback. If the new column stayed behind while the
// version remained 1, the next open would run script 2 again and fail on that column.
TEST(StoreOpen, FailedMigrationLeavesTheFileAsItWas) {
    TempDir dir;
    auto db = dir / "kelo.db";
    // Version 1, but a table of version 2 is already there: script 2 fails
    // after its first statement (the new column) has run.
    run_on_file(db, std::string(version_1_schema) + "CREATE TABLE ssh_keys (id TEXT);");
    const std::string before = read_bytes(db);
    // With a leftover WAL file, part of the content could sit outside kelo.db and the byte
    // comparison would not cover it.
    ASSERT_FALSE(std::filesystem::exists(dir / "kelo.db-wal"));

    auto store = Store::open(db);
    ASSERT_FALSE(store);
    // Two links: the migration step as context, then SQLite's own message. full() joins them with
    // ": ".
    ASSERT_EQ(store.error().chain().size(), 2u) << store.error().full();
    EXPECT_EQ(store.error().full(), "migración v2: table ssh_keys already exists");

    EXPECT_EQ(read_bytes(db), before);
    EXPECT_EQ(query_text(db, user_version_sql), "1");
    EXPECT_EQ(query_text(db, "SELECT CAST(count(*) AS TEXT) FROM pragma_table_info('hosts') WHERE name = 'os'"), "0");
}

TEST(StoreOpen, Failures) {
    TempDir dir;
    // Each stream is a temporary that closes at the end of its statement, so the content is on
    // disk before any open.
    std::ofstream(dir / "plain-file") << "x";
    std::ofstream(dir / "garbage.db") << std::string(4096, 'g');
    std::filesystem::create_directories(dir / "a-folder");
    struct Case {
        std::filesystem::path path;
        std::string display;  // outermost text
    };
    // The third path has a NUL inside. Cut off there as a C string it would name the file "kelo",
    // so the open must fail, and the message must keep the whole name.
    const Case cases[] = {
        // The parent cannot be created: a plain file stands in its way.
        {dir / "plain-file" / "sub" / "kelo.db", "creando " + (dir / "plain-file" / "sub").string()},
        {dir / "a-folder", "abriendo " + (dir / "a-folder").string()},
        {std::filesystem::path(std::string("kelo") + '\0' + ".db"), "abriendo kelo" + std::string(1, '\0') + ".db"},
        // Not a database: switching to write-ahead logging fails, no context.
        {dir / "garbage.db", "file is not a database"},
    };
    for (const auto& c : cases) {
        auto store = Store::open(c.path);
        ASSERT_FALSE(store) << c.path;
        EXPECT_EQ(store.error().display(), c.display);
        // The innermost cause must carry a text as well, not only the context around it.
        EXPECT_FALSE(store.error().chain().back().empty());
    }
    EXPECT_EQ(read_bytes(dir / "plain-file"), "x");
}

TEST_F(StoreTest, WaitsForAnotherConnectionsLock) {
    // IMMEDIATE takes the write lock at once, so the store's write is certain to find it held.
    raw_sql("BEGIN IMMEDIATE");
    raw_sql("INSERT INTO settings (key, value) VALUES ('other', '1')");
    // The commit needs a thread of its own, since set_setting blocks this one.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        raw_sql("COMMIT");
    });
    auto saved = store->set_setting("mine", 2);  // blocks until the other writer commits
    // Joined before the ASSERT: that may return from the test, and destroying a thread still
    // joinable ends the process.
    release.join();
    ASSERT_TRUE(saved) << saved.error().full();
    EXPECT_EQ(*store->get_setting("other"), nlohmann::json(1));
}
