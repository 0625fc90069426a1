/*
 * Checks how menu shortcut texts map to GTK accelerator strings, with one table of accepted inputs
 * and one list of rejected ones.
 */
#include <gtest/gtest.h>

#include <kelo/shell/menu.hpp>

namespace {

TEST(LinuxAccelerator, CommandKeyBecomesCtrlShiftExceptComma) {
    // Cmd already brings Shift, so Cmd+K and Cmd+Shift+K give the same result; in Cmd++ the last
    // plus is the key itself.
    const std::pair<const char*, const char*> cases[] = {
        {"Cmd+N", "<Control><Shift>n"},
        {"Cmd+T", "<Control><Shift>t"},
        {"Cmd+K", "<Control><Shift>k"},
        {"Cmd+W", "<Control><Shift>w"},
        {"Cmd+F", "<Control><Shift>f"},
        {"Cmd+D", "<Control><Shift>d"},
        {"Cmd+,", "<Control>comma"},
        {"Cmd+Shift+K", "<Control><Shift>k"},
        {"CmdOrCtrl+Q", "<Control><Shift>q"},
        {"Ctrl+Alt+Delete", "<Control><Alt>Delete"},
        {"Cmd+F5", "<Control><Shift>F5"},
        {"Cmd++", "<Control><Shift>plus"},
        {"Cmd+Enter", "<Control><Shift>Return"},
        {"cmd+n", "<Control><Shift>n"},
        {"Shift+Tab", "<Shift>Tab"},
    };
    for (const auto& [input, expected] : cases) {
        auto mapped = kelo_shell::linux_accelerator(input);
        ASSERT_TRUE(mapped) << input << ": " << mapped.error();
        EXPECT_EQ(*mapped, expected) << input;
    }
}

TEST(LinuxAccelerator, MalformedTextsAreErrors) {
    // Covers empty text, modifiers without a key, an unknown modifier, and keys that are two
    // letters or not ASCII.
    for (const char* input : {"", "Cmd+", "Hyper+N", "Cmd+NN", "Cmd+é", "Cmd+Shift+"})
        EXPECT_FALSE(kelo_shell::linux_accelerator(input)) << input;
}

}  // namespace
