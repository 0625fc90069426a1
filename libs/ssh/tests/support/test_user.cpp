/*
 * Finds or creates the account and its password once per process, under a file lock shared by test
 * programs running at the same time.
 */
#include "support/test_user.hpp"

#include "support/process.hpp"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <random>

namespace kelo_ssh_test {

namespace {

const char* const kUser = "kelotest";
const char* const kStateDir = "/var/lib/kelo-test";
const char* const kPasswordFile = "/var/lib/kelo-test/password";

std::string random_password() {
    std::random_device rd;
    const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    // Minus one leaves out the terminating NUL: the index runs from 0 to 56.
    for (int i = 0; i < 24; ++i) out += alphabet[rd() % (sizeof alphabet - 1)];
    return out;
}

}  // namespace

std::optional<TestUser> test_user() {
    static const std::optional<TestUser> user = []() -> std::optional<TestUser> {
        if (::geteuid() != 0) return std::nullopt;
        ::mkdir(kStateDir, 0700);
        // Held until the password is written, so a second program waits and then reads it instead
        // of creating the account again.
        int lock = ::open("/var/lib/kelo-test/lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        ::flock(lock, LOCK_EX);
        std::string password = read_file(kPasswordFile);
        bool exists = run({"id", kUser}).status == 0;
        if (!exists) {
            run({"useradd", "-m", "-s", "/bin/bash", kUser});
            // A password still in the file belongs to an earlier account; clearing it makes the
            // step below set a new one.
            password.clear();
        }
        if (password.empty()) {
            password = random_password();
            run({"chpasswd"}, std::string(kUser) + ":" + password + "\n");
            write_file(kPasswordFile, password, 0600);
        }
        ::flock(lock, LOCK_UN);
        ::close(lock);
        return TestUser{kUser, password};
    }();
    return user;
}

}  // namespace kelo_ssh_test
