/*
 * Checks which folder data_dir picks from XDG_DATA_HOME and HOME. Each case sets both variables
 * through an Env that lives for one pass of the loop, so the old values are back before the next
 * case starts.
 */
#include <gtest/gtest.h>

#include <kelo/shell/data_dir.hpp>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace {

// Sets environment variables for one test and puts the old values back.
class Env {
public:
    void set(const char* name, const char* value) {
        // Saves only on the first call for a name; a second call would otherwise record the test's
        // own value as the one to restore.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        // Null removes the variable, which the cases below keep apart from setting it to "".
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~Env() {
        for (const auto& [name, value] : saved_) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(DataDir, XdgDataHomeThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/srv/data", "/home/ana", "/srv/data/dev.kelo.desktop"},
        {nullptr, "/home/ana", "/home/ana/.local/share/dev.kelo.desktop"},
        {"", "/home/ana", "/home/ana/.local/share/dev.kelo.desktop"},
        {"relative/dir", "/home/ana", "/home/ana/.local/share/dev.kelo.desktop"},  // not absolute: ignored
    };
    for (const auto& c : cases) {
        Env env;
        env.set("XDG_DATA_HOME", c.xdg);
        env.set("HOME", c.home);
        auto dir = kelo_shell::data_dir("dev.kelo.desktop");
        ASSERT_TRUE(dir) << dir.error();
        EXPECT_EQ(dir->string(), c.expected);
    }
}

}  // namespace
