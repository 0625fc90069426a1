/*
 * Works out which shell to run and with what arguments, environment and starting directory. One
 * lookup of the account entry serves both the shell's path and the fallback directory, and the
 * environment is a filtered copy, so the calling process's own stays unchanged.
 */
#include "shell_command.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

extern char** environ;

namespace kelo_pty::detail {
namespace {

struct AccountEntry {
    std::string shell;
    std::string home;
};

std::optional<AccountEntry> account_entry() {
    passwd entry{};
    passwd* found = nullptr;
    // The entry's strings live in this buffer, which doubles while getpwuid_r reports ERANGE, so
    // they are copied out before it goes.
    std::vector<char> buf(4096);
    int rc;
    while ((rc = getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found)) == ERANGE) buf.resize(buf.size() * 2);
    if (rc != 0 || found == nullptr) return std::nullopt;
    return AccountEntry{found->pw_shell ? found->pw_shell : "", found->pw_dir ? found->pw_dir : ""};
}

std::string non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

ShellCommand user_shell_command() {
    const auto account = account_entry();
    ShellCommand command;
    command.path = account ? account->shell : "";
    if (command.path.empty()) command.path = non_empty_env("SHELL");
    if (command.path.empty()) command.path = "/bin/sh";
    const auto slash = command.path.rfind('/');
    // "/bin/bash" gives "-bash"; a path without a slash is taken whole, so "sh" gives "-sh".
    command.argv0 = "-" + command.path.substr(slash == std::string::npos ? 0 : slash + 1);

    command.directory = non_empty_env("HOME");
    if (command.directory.empty() && account) command.directory = account->home;

    static constexpr std::string_view kTerminalVariables[] = {"TERM=xterm-256color", "COLORTERM=truecolor",
                                                              "TERM_PROGRAM=Kelo"};
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view item = *entry;
        bool replaced = false;
        // The compared prefix includes the '=': "TERM=xterm" is dropped, but "TERMINFO=/x" stays.
        for (auto variable : kTerminalVariables)
            replaced = replaced || item.starts_with(variable.substr(0, variable.find('=') + 1));
        if (!replaced) command.env.emplace_back(item);
    }
    for (auto variable : kTerminalVariables) command.env.emplace_back(variable);
    return command;
}

}  // namespace kelo_pty::detail
