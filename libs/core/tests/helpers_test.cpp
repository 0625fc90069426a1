#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "kelo/core/clock.hpp"
#include "kelo/core/error.hpp"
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
    EXPECT_GT(now_ms(), 1'700'000'000'000);
}

TEST(DetectOs, Cases) {
    struct Case {
        const char* uname;
        const char* os_release;
        std::optional<std::string> want;
    };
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
    const Case cases[] = {{0755, "rwxr-xr-x"}, {0100644, "rw-r--r--"}, {04777, "rwxrwxrwx"},
                          {0, "---------"},    {040700, "rwx------"},  {01001, "--------x"}};
    for (const auto& c : cases) EXPECT_EQ(mode_string(c.mode), c.want) << std::oct << c.mode;
}

TEST(Uuid, Version4Form) {
    std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = new_uuid();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Text, TrimAndCount) {
    EXPECT_EQ(trim("\u00a0 \t x y\u3000\n"), "x y");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(code_points("añb"), 3u);
    EXPECT_EQ(first_code_points("áéíóú", 2), "áé");
    EXPECT_EQ(make_valid_utf8("a\xff" "b\xc3"), "a\uFFFDb\uFFFD");
    EXPECT_EQ(make_valid_utf8("ñ"), "ñ");
}

TEST(ErrorChain, OutermostFirst) {
    Error e = Error("disk full").context("guardando").context("abriendo x");
    EXPECT_EQ(e.display(), "abriendo x");
    EXPECT_EQ(e.full(), "abriendo x: guardando: disk full");
}
