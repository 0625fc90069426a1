// The key-installation command, run by the local shells in a scratch home:
// what it writes, that it writes a line once, and that no key text changes
// what the shell does.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kelo/ssh/authorized_keys.hpp"

namespace {

namespace fs = std::filesystem;
using kelo_ssh::authorized_key_line;
using kelo_ssh::authorized_keys_command;

// The paths are run as they stand, so on a system without one of these shells the exec fails,
// run() returns 127 and the tests fail instead of being skipped.
const char* const kShells[] = {"/bin/sh", "/bin/bash"};
const std::string kKey = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIPk0Qk2k1Jq6x6h8mCk0n3vD7q3F0r4wzYp0sSZ1a2b3";

// Each test gets its own empty home, while the runs inside one test share it, so a second run sees
// the file the first one left.
class InstallCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so it needs a writable buffer of our own and not a
        // temporary string.
        std::string tmpl = (fs::temp_directory_path() / "kelo-authkeys-XXXXXX").string();
        home_ = mkdtemp(tmpl.data());
    }
    void TearDown() override { fs::remove_all(home_); }

    // Runs the command as `shell -c` in the scratch home; the exit status.
    int run(const char* shell, const std::string& public_key) {
        // Built before the fork, so that the child has little left to do but set its home and
        // exec.
        std::string command = authorized_keys_command(public_key);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("HOME", home_.c_str(), 1);
            // The child leaves with _exit, so it does not flush the parent's copied buffers or run
            // its exit handlers. 126 marks a failed chdir and 127 a failed exec.
            if (::chdir(home_.c_str()) != 0) ::_exit(126);
            ::execl(shell, shell, "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A shell ended by a signal gives -1, which no real exit status can equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A file that cannot be opened reads as empty text, so a missing file shows up as a mismatch
    // with the expected lines.
    std::string authorized() const {
        std::ifstream f(home_ / ".ssh" / "authorized_keys");
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }

    fs::path home_;
};

TEST(AuthorizedKeyLine, TrimsAndDropsQuotesAndLineEnds) {
    EXPECT_EQ(authorized_key_line(" \t" + kKey + " me@host\n"), kKey + " me@host");
    EXPECT_EQ(authorized_key_line("\u00a0" + kKey + " o'brien\r\n"), kKey + " obrien");
    // Line ends inside the text are removed and not turned into spaces: "a", CR, LF, "b'c'"
    // becomes "abc", which keeps the key on one line.
    EXPECT_EQ(authorized_key_line(kKey + " a\r\nb'c'"), kKey + " abc");
}

TEST_F(InstallCommand, CreatesPrivateFilesAndAddsTheLineOnce) {
    for (const char* shell : kShells) {
        SCOPED_TRACE(shell);
        // Both shells use the same home, so the second must start without the folder made by the
        // first.
        fs::remove_all(home_ / ".ssh");
        ASSERT_EQ(run(shell, kKey + " one@kelo\n"), 0);
        // Without the final newline the text still gives the same line, so the file must keep a
        // single copy.
        ASSERT_EQ(run(shell, kKey + " one@kelo"), 0);
        EXPECT_EQ(authorized(), kKey + " one@kelo\n");
        struct stat st {};
        ASSERT_EQ(::stat((home_ / ".ssh").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat((home_ / ".ssh" / "authorized_keys").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // Only a whole equal line counts as present.
        std::ofstream(home_ / ".ssh" / "authorized_keys") << "restrict " << kKey << " two@kelo\n";
        ASSERT_EQ(run(shell, kKey + " two@kelo"), 0);
        // The line already there ends with the whole new line, so a plain substring search would
        // take it as present. Both must remain, the old one first.
        EXPECT_EQ(authorized(), "restrict " + kKey + " two@kelo\n" + kKey + " two@kelo\n");
    }
}

TEST_F(InstallCommand, KeyTextIsNeverShellSyntax) {
    // In turn: expansions and command separators, backslash escapes and format directives, a quote
    // that would close a quoted string, and a line that starts like an option.
    const std::string hostile[] = {
        kKey + " $(touch pwned1) `touch pwned2`; touch pwned3 && touch pwned4 | touch pwned5",
        kKey + " a\\nrestrict ssh-rsa AAAA evil \\c tail \\\\ \"dq\" %s %n",
        kKey + " '; touch pwned6; echo '",
        "-f /etc/passwd " + kKey,
    };
    for (const char* shell : kShells) {
        for (const auto& key : hostile) {
            SCOPED_TRACE(std::string(shell) + " " + key);
            fs::remove_all(home_ / ".ssh");
            ASSERT_EQ(run(shell, key), 0);
            EXPECT_EQ(authorized(), authorized_key_line(key) + "\n");
            ASSERT_EQ(run(shell, key), 0);
            EXPECT_EQ(authorized(), authorized_key_line(key) + "\n");
            // The shell runs with the scratch home as its working folder, so a file made by one of
            // the touch commands would appear here beside .ssh.
            for (const auto& entry : fs::directory_iterator(home_))
                EXPECT_EQ(entry.path().filename(), ".ssh") << "the key text ran something";
        }
    }
}

TEST_F(InstallCommand, FailsWhenTheFolderCannotBeMade) {
    std::ofstream(home_ / ".ssh") << "not a folder";
    EXPECT_NE(run("/bin/sh", kKey), 0);
}

}  // namespace
