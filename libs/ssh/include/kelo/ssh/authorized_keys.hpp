#pragma once
// Installing a public key on a server: the remote shell command that puts
// one OpenSSH public-key line into the account's ~/.ssh/authorized_keys.

#include <string>
#include <string_view>

namespace kelo_ssh {

// The line as it is installed: trimmed of white space at both ends, without
// any apostrophe, carriage return or line feed.
std::string authorized_key_line(std::string_view public_key);

// A POSIX shell command that, with a private file-creation mask, creates
// ~/.ssh and ~/.ssh/authorized_keys when missing and appends the cleaned line
// (with a line feed) unless a line of the file equals it. The line travels
// single-quoted and is only ever an operand, never an option or an escape
// sequence, so no key text changes what the shell runs or what gets written.
std::string authorized_keys_command(std::string_view public_key);

}  // namespace kelo_ssh
