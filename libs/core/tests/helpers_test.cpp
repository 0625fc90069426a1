/*
 * Checks the core helpers for time, OS names, file modes, UUIDs, text, JSON scanning and error
 * chains. Table-driven tests add the input to the failure message, so a failing row can be told
 * from the others. The lower-casing test changes the process-wide locale and restores it at its
 * end, because later tests run in the same process.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <regex>
#include <set>

#include "kelo/core/clock.hpp"
#include "kelo/core/error.hpp"
#include "kelo/core/json_scan.hpp"
#include "kelo/core/mode_string.hpp"
#include "kelo/core/os_detect.hpp"
#include "kelo/core/text.hpp"
#include "kelo/core/uuid.hpp"

using namespace kelo_core;

TEST(Clock, EpochBoundaries) {
    using namespace std::chrono;
    EXPECT_EQ(to_epoch_ms(system_clock::time_point{} + milliseconds(1)), 1);
    EXPECT_EQ(to_epoch_ms(system_clock::time_point{} + microseconds(1999)), 1);
    EXPECT_EQ(to_epoch_ms(system_clock::time_point{} - milliseconds(1)), 0);
    // The bound also proves the unit: a count in seconds would be about a thousand times too
    // small.
    EXPECT_GT(now_ms(), 1'700'000'000'000);
}

TEST(DetectOs, Cases) {
    struct Case {
        const char* uname;
        const char* os_release;
        std::optional<std::string> want;
    };
    // ID="" ends the search, so the ID=alpine after it is not used and uname gives "linux".
    // ID_LIKE= and an indented ID= do not match at all. Quotes are stripped in runs at both ends,
    // but one inside, as in a"b, stays.
    const Case cases[] = {
        {"Linux\n", "NAME=\"Ubuntu\"\nID=\"Ubuntu\"\n", "ubuntu"},
        {"Linux", "ID=debian\r\nVERSION_ID=12\r\n", "debian"},
        {"Linux\n", "ID=\"\"\nID=alpine\n", "linux"},
        {"Linux\n", "VERSION_ID=3\nID_LIKE=debian\n", "linux"},
        {"Darwin\n", "", "darwin"},
        {"", "", std::nullopt},
        {"  \n", " \t\n", std::nullopt},
        {"Linux", " ID=arch\n", "linux"},
        {"Linux", "ID=a\"b\n", "a\"b"},
        {"Linux", "ID=\" x \"\n", " x "},
        {"Linux", "ID=\"\"\"arch\"\"\n", "arch"},
        {"Linux", "ID=  Fedora  \nID=other", "fedora"},
        {"Linux", "ID=ÅRCH", "årch"},
        {"", "ID=İ", "i\u0307"},
    };
    for (const auto& c : cases) EXPECT_EQ(detect_os(c.uname, c.os_release), c.want) << c.os_release;
}

TEST(ModeString, Cases) {
    struct Case {
        std::uint32_t mode;
        const char* want;
    };
    // 0100644 has file-type bits and 04777 and 01001 have special bits above the low nine; none of
    // them shows, so 01001 gives a plain final x.
    const Case cases[] = {{0755, "rwxr-xr-x"}, {0100644, "rw-r--r--"}, {04777, "rwxrwxrwx"},
                          {0, "---------"},    {040700, "rwx------"},  {01001, "--------x"}};
    for (const auto& c : cases) EXPECT_EQ(mode_string(c.mode), c.want) << std::oct << c.mode;
}

TEST(Uuid, Version4Form) {
    // The fixed 4 comes from the masking of byte 6, and the choice of 8, 9, a or b from byte 8,
    // whose top two bits are 10.
    std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = new_uuid();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // With 122 random bits a repeat among 200 is practically impossible, so a smaller set means
    // the bytes are not random.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Text, TrimAndCount) {
    // The no-break space U+00A0 and the ideographic space U+3000 are trimmed like ASCII blanks,
    // while the blank between x and y stays.
    EXPECT_EQ(trim("\u00a0 \t x y\u3000\n"), "x y");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(code_points("añb"), 3u);
    EXPECT_EQ(first_code_points("áéíóú", 2), "áé");
    // The literal is split because b is a hex digit and would otherwise join the \xff escape. The
    // stray byte and the cut-off two-byte sequence each become one U+FFFD.
    EXPECT_EQ(make_valid_utf8("a\xff" "b\xc3"), "a\uFFFDb\uFFFD");
    EXPECT_EQ(make_valid_utf8("ñ"), "ñ");
}

TEST(Text, EveryUnicodeSpaceIsTrimmed) {
    // U+000B (line tabulation) and U+0085 (next line) are white space too.
    EXPECT_EQ(trim("\v\u0085\f x\v"), "x");
    EXPECT_TRUE(is_unicode_space(U'\v'));
    EXPECT_FALSE(is_unicode_space(U'\u200B'));  // zero width space is not white space
}

// Lower-casing gives the same text whatever the user's locale: under a
// Turkish one GLib's own turns "I" into a dotless "ı".
TEST(Text, LowerCaseIgnoresTheLocale) {
    struct Case {
        const char* text;
        const char* want;
    };
    // The sigma that ends the Greek word follows a letter and takes the final form U+03C2; the
    // lone one after the blank has no letter before it and takes U+03C3. The invalid byte \xff
    // passes through unchanged.
    const Case cases[] = {
        {"ID=Ubuntu IRIX", "id=ubuntu irix"},
        {"\u0130stanbul", "i\u0307stanbul"},
        {"\u039F\u0394\u039F\u03A3 \u03A3", "\u03BF\u03B4\u03BF\u03C2 \u03C3"},
        {"Mi Port\u00C1til", "mi port\u00E1til"},
        {"a\xff" "B", "a\xff" "b"},
    };
    // Copied to a string because later setlocale calls may overwrite the text it returns.
    const std::string before = setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C.UTF-8", "tr_TR.UTF-8"}) {
        // A missing locale fails the test instead of being skipped, so the Turkish case cannot
        // silently go unchecked.
        if (!setlocale(LC_ALL, locale)) {
            ADD_FAILURE() << locale << " is not installed (scripts/setup.sh generates it)";
            continue;
        }
        for (const auto& c : cases) EXPECT_EQ(to_lower(c.text), c.want) << locale << ": " << c.text;
    }
    setlocale(LC_ALL, before.c_str());
}

TEST(JsonScan, NestingIsCountedWithoutParsing) {
    struct Case {
        std::string text;
        std::size_t want;
    };
    // The second text opens object, array, object, array, hence 4. Unclosed brackets count as
    // well, and 200 and 100000 levels give the same capped result.
    const Case cases[] = {
        {"3", 0},
        {R"({"a":[1,{"b":[]}]})", 4},
        {R"(["[[[", "\"]]]{{"])", 1},  // brackets inside strings do not count
        {std::string(200, '[') + std::string(200, ']'), max_json_nesting + 1},
        {std::string(128, '{'), 128},
        {std::string(100000, '['), max_json_nesting + 1},
    };
    for (const auto& c : cases) EXPECT_EQ(json_nesting(c.text), c.want) << c.text.substr(0, 40);
}

TEST(JsonScan, TopLevelMembersAreDelimited) {
    // The value of "args" holds a quoted brace, commas and nested closers, none of which may end
    // it early. Blanks around keys and values must not appear in the slices.
    auto members = json_object_members(R"( {"kind":"cmd", "args" : {"a":[1,"}",{}]}, "name":"x\"y"} )");
    ASSERT_TRUE(members);
    ASSERT_EQ(members->size(), 3u);
    EXPECT_EQ((*members)[0].key, "kind");
    EXPECT_EQ((*members)[0].value, "\"cmd\"");
    EXPECT_EQ((*members)[1].key, "args");
    EXPECT_EQ((*members)[1].value, R"({"a":[1,"}",{}]})");
    EXPECT_EQ((*members)[2].value, R"("x\"y")");
    EXPECT_TRUE(json_object_members("{}"));
    EXPECT_EQ(json_object_members(" {} ")->size(), 0u);
    // Each text breaks the outline in some way: no object, no end, no value, no colon, a trailing
    // comma, an unclosed string, text after the object or an unquoted key.
    for (const char* bad : {"", "[]", "{", R"({"a":1)", R"({"a":})", R"({"a" 1})", R"({"a":1,})", R"({"a":"1})",
                            R"({"a":1}x)", R"({a:1})"})
        EXPECT_FALSE(json_object_members(bad)) << bad;
}

TEST(ErrorChain, OutermostFirst) {
    // Each context() wraps what is already there, so the last one added is the outermost and the
    // only part display() gives.
    Error e = Error("disk full").context("guardando").context("abriendo x");
    EXPECT_EQ(e.display(), "abriendo x");
    EXPECT_EQ(e.full(), "abriendo x: guardando: disk full");
}
