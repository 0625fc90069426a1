/*
 * Fixes the exact text the records are written as: escapes, member names and order, and null for
 * absent optionals. Apart from the escape test, which cuts one string out of a record, whole texts
 * are compared, so a renamed, moved or dropped member fails here. A change to these strings is a
 * change of the stored or exchanged format.
 */
#include <gtest/gtest.h>

#include "kelo/core/json.hpp"

using namespace kelo_core;

TEST(JsonWrite, TextEscapes) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"a\"b", R"("a\"b")"},
        {"a\\b", R"("a\\b")"},
        {"a/b", R"("a/b")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"ñandú 日本 🚀", "\"ñandú 日本 🚀\""},
    };
    for (const auto& c : cases) {
        Snippet s{c.in, "", "", 0, 0};
        std::string text = write(s);
        // Cuts out the first member's value with its quotes: the prefix {"id": is 6 characters
        // long, and the slice ends just before ,"name".
        EXPECT_EQ(text.substr(6, text.find(",\"name\"") - 6), c.out) << c.in;
    }
}

TEST(JsonWrite, HostWithAbsentOptionalsKeepsEveryMemberInOrder) {
    Host h;
    h.id = "id1";
    h.label = "web";
    h.hostname = "10.0.0.5";
    // The highest port number, to show it is written whole.
    h.port = 65535;
    h.username = "root";
    // Both optionals of the key are empty, and group, os and the last-used time are left unset, so
    // each must appear as null instead of vanishing.
    h.auth = AuthKey{};
    // A negative time is written as it stands, not clamped to 0.
    h.created_at = -5;
    h.updated_at = 7;
    EXPECT_EQ(write(h),
              R"({"id":"id1","label":"web","hostname":"10.0.0.5","port":65535,"username":"root",)"
              R"("auth":{"kind":"key","path":null,"keyId":null},"group":null,)"
              R"("savedSecrets":{"password":false,"privateKey":false,"passphrase":false},"os":null,)"
              R"("createdAt":-5,"updatedAt":7,"lastUsedAt":null})");
}

TEST(JsonWrite, EveryRecordForm) {
    struct Case {
        std::string got;
        std::string want;
    };
    // Values are given by position, so reordering a record's fields changes what these rows mean.
    // FileEntry appears twice to cover its optionals both absent and present; a modified time of
    // -1 must stay a number and not turn into null.
    const Case cases[] = {
        {write(AuthMethod{AuthPassword{}}), R"({"kind":"password"})"},
        {write(AuthMethod{AuthAgent{}}), R"({"kind":"agent"})"},
        {write(AuthMethod{AuthKey{"~/.ssh/id", "k1"}}), R"({"kind":"key","path":"~/.ssh/id","keyId":"k1"})"},
        {write(SavedSecrets{true, false, true}), R"({"password":true,"privateKey":false,"passphrase":true})"},
        {write(KnownHost{"h", 22, "ssh-ed25519", "SHA256:x", "ssh-ed25519 AAAA", 1}),
         R"({"host":"h","port":22,"keyType":"ssh-ed25519","fingerprint":"SHA256:x","publicKey":"ssh-ed25519 AAAA","addedAt":1})"},
        {write(SshKey{"i", "l", "ssh-ed25519", "pk", "fp", true, 2}),
         R"({"id":"i","label":"l","kind":"ssh-ed25519","publicKey":"pk","fingerprint":"fp","hasPassphrase":true,"createdAt":2})"},
        {write(Forward{"i", "l", "h", "127.0.0.1", 8080, "db", 5432, 3}),
         R"({"id":"i","label":"l","hostId":"h","bindHost":"127.0.0.1","bindPort":8080,"destHost":"db","destPort":5432,"createdAt":3})"},
        {write(FileEntry{"a", "/a", true, false, 4096, std::nullopt, std::nullopt}),
         R"({"name":"a","path":"/a","isDir":true,"isSymlink":false,"size":4096,"modified":null,"permissions":null})"},
        {write(FileEntry{"b", "/b", false, true, 1, -1, "rw-r--r--"}),
         R"({"name":"b","path":"/b","isDir":false,"isSymlink":true,"size":1,"modified":-1,"permissions":"rw-r--r--"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}
