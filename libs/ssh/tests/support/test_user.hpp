#pragma once
// The throwaway local account the SSH tests sign in as.

#include <optional>
#include <string>

namespace kelo_ssh_test {

struct TestUser {
    std::string name;
    std::string password;
};

// Creates the account once per machine with a random password (kept in a
// root-only file so that test programs running side by side agree on it).
// None when not running as root: such tests skip.
std::optional<TestUser> test_user();

}  // namespace kelo_ssh_test
