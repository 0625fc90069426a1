/*
 * Checks where the home directory comes from and which paths expand_home changes. Each scope
 * builds a HomeEnv first, because the functions under test read HOME on every call, and its
 * destructor restores the variable for whatever runs next. HOME belongs to the whole process, so
 * no other thread may use the environment meanwhile.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "kelo/import/home.hpp"
#include "kelo/import/ssh_config.hpp"

using namespace kelo_import;

namespace {

// Sets or unsets HOME for one test and puts the old value back.
class HomeEnv {
public:
    explicit HomeEnv(const char* value) {
        // Copied before setenv or unsetenv runs, since either may invalidate the pointer from
        // getenv. An unset HOME leaves old_ empty, so the destructor unsets it again instead of
        // setting it to "".
        if (const char* old = std::getenv("HOME")) old_ = old;
        if (value) setenv("HOME", value, 1);
        else unsetenv("HOME");
    }
    ~HomeEnv() {
        if (old_) setenv("HOME", old_->c_str(), 1);
        else unsetenv("HOME");
    }
    HomeEnv(const HomeEnv&) = delete;
    HomeEnv& operator=(const HomeEnv&) = delete;

private:
    std::optional<std::string> old_;
};

std::filesystem::path passwd_home() { return getpwuid(getuid())->pw_dir; }

}  // namespace

TEST(HomeDir, HomeVariableThenPasswdEntry) {
    {
        HomeEnv env("/home/tester");
        EXPECT_EQ(home_dir(), std::filesystem::path("/home/tester"));
        EXPECT_EQ(default_ssh_config_path(), std::filesystem::path("/home/tester/.ssh/config"));
    }
    {
        HomeEnv env("");
        EXPECT_EQ(home_dir(), passwd_home());
    }
    {
        HomeEnv env(nullptr);
        EXPECT_EQ(home_dir(), passwd_home());
        EXPECT_EQ(default_ssh_config_path(), passwd_home() / ".ssh" / "config");
        EXPECT_EQ(expand_home("~/.ssh/id_rsa"), passwd_home() / ".ssh/id_rsa");
    }
}

TEST(ExpandHome, OnlyLeadingTildeSlash) {
    HomeEnv env("/home/tester");
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"~/.ssh/id_ed25519", "/home/tester/.ssh/id_ed25519"},
        {"~/", "/home/tester/"},
        {"~//keys/a", "/home/tester/keys/a"},  // never escapes the home directory
        {"~", "~"},
        {"~user/x", "~user/x"},
        {"~\\x", "~\\x"},
        {"/etc/ssh/key", "/etc/ssh/key"},
        {"keys/id", "keys/id"},
        {"a/~/b", "a/~/b"},
        {"", ""},
    };
    // Paths compare element by element: "/home/tester/" differs from "/home/tester", so the "~/"
    // row also pins the trailing slash.
    for (const auto& c : cases) EXPECT_EQ(expand_home(c.in), std::filesystem::path(c.want)) << c.in;
}
