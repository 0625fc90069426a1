#pragma once
// What a local terminal runs: the user's shell, its environment and where it
// starts.

#include <string>
#include <vector>

namespace kelo_pty::detail {

struct ShellCommand {
    std::string path;              // the shell program
    std::string argv0;             // "-" and the program's name: a login shell
    std::vector<std::string> env;  // "NAME=value" entries
    std::string directory;         // the home directory; empty when unknown
};

// The shell of the user's account entry, else $SHELL, else /bin/sh; the
// program's environment with the terminal's three variables set; the home
// directory from $HOME, else the account entry.
ShellCommand user_shell_command();

}  // namespace kelo_pty::detail
