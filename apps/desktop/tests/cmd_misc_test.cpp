/*
 * Checks the snippet, settings and log commands by sending JSON arguments through the fixture's
 * dispatcher and comparing the answers with literal expectations. Each test runs on a new fixture
 * object that opens its own store, so the list sizes asserted here count only what that test
 * saved.
 */
#include <gtest/gtest.h>

#include "command_fixture.hpp"

namespace {

class MiscCommands : public kelo_test::CommandFixture {};

TEST_F(MiscCommands, SnippetNames) {
    struct Case {
        std::string input;
        std::string name;
    };
    std::string fifty(50, 'x');
    // Each accented letter takes two bytes in UTF-8, so a limit counted in bytes would cut this
    // name about half way. The expected name keeps all of it and loses only "tail".
    std::string accented40 = "ááááááááááéééééééééééíííííííííóóóóóóóóóó";
    // A blank name falls back to the command's first line: "uptime\r\nfree" gives "uptime", and a
    // command that starts with a newline gives an empty name, not "second".
    const Case cases[] = {
        {R"({"name":"  mine  ","command":"ls"})", "mine"},
        {R"({"name":"","command":"uptime\nfree -m"})", "uptime"},
        {R"({"name":" ","command":"uptime\r\nfree"})", "uptime"},
        {R"({"name":"","command":"\nsecond"})", ""},
        {R"({"name":"","command":")" + fifty + R"("})", std::string(40, 'x')},
    };
    for (const auto& c : cases) {
        auto s = call_ok("snippet_save", std::string(R"({"input":)") + c.input + "}");
        EXPECT_EQ(s["name"], c.name) << c.input;
    }
    auto s = call_ok("snippet_save", R"({"input":{"name":"","command":")" + accented40 + R"(tail"}})");
    EXPECT_EQ(s["name"], accented40);
}

TEST_F(MiscCommands, SnippetCommandRules) {
    EXPECT_EQ(call_err("snippet_save", R"({"input":{"name":"n","command":" \n \t"}})"),
              nlohmann::json::parse(R"({"code":"invalid","message":"El snippet necesita un comando"})"));
    auto s = call_ok("snippet_save", R"({"input":{"name":"n","command":"  ls  "}})");
    EXPECT_EQ(s["command"], "  ls  ");

    // An id that names no snippet is used as given; saving again keeps createdAt.
    auto first = call_ok("snippet_save", R"({"input":{"id":"my-id","name":"a","command":"ls"}})");
    EXPECT_EQ(first["id"], "my-id");
    auto second = call_ok("snippet_save", R"({"input":{"id":"my-id","name":"b","command":"pwd"}})");
    EXPECT_EQ(second["createdAt"], first["createdAt"]);
    EXPECT_GE(second["updatedAt"].get<std::int64_t>(), first["updatedAt"].get<std::int64_t>());
    auto list = call_ok("snippets_list");
    // The unnamed-id snippet and "my-id" make two; the second save of "my-id" replaced the first.
    EXPECT_EQ(list.size(), 2u);
    call_ok("snippet_delete", R"({"id":"my-id"})");
    call_ok("snippet_delete", R"({"id":"never-there"})");
    EXPECT_EQ(call_ok("snippets_list").size(), 1u);
}

TEST_F(MiscCommands, SettingsRoundTrip) {
    call_ok("settings_set", R"({"key":"ui","value":{"b":1,"a":{"d":[1,"x"],"c":null}}})");
    // Compares the raw answer text, so the sorted keys and the compact form are checked too.
    EXPECT_EQ(call("settings_get", R"({"key":"ui"})").json, R"({"a":{"c":null,"d":[1,"x"]},"b":1})");
    EXPECT_EQ(call_ok("settings_get", R"({"key":"never"})"), nullptr);
    call_ok("settings_set", R"({"key":"","value":"x"})");
    EXPECT_EQ(call_ok("settings_get", R"({"key":""})"), "x");
}

TEST_F(MiscCommands, UiLogLine) {
    testing::internal::CaptureStderr();
    call_ok("ui_log", R"({"level":"error","message":"a\nb"})");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ui:error] a\nb\n");
}

}  // namespace
