#pragma once
// One sshd per test program and an SFTP session on it for each test, with a
// folder that the signed-in account owns for the remote side and one of the
// test's own for the local side. Both live on this machine, so a test looks
// at the remote side directly.

#include "connect/common.hpp"
#include "kelo/ssh/sftp.hpp"
#include "kelo/test/temp_dir.hpp"
#include "support/process.hpp"
#include "support/sshd.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelo_ssh_test {

// A session on `sshd` (password sign-in as its account); its transfers
// spread over `channels` channels (0: as the path needs).
std::expected<kelo_ssh::sftp::Sftp, kelo_ssh::ConnectError> open_sftp(const Sshd& sshd, int port = 0,
                                                                     const kelo_ssh::sftp::ClientTimes& times = {},
                                                                     std::size_t channels = 0);

void make_dir(const std::string& path);
void make_link(const std::string& target, const std::string& link);

class SftpFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    const kelo_ssh::sftp::Sftp& sftp() const { return *sftp_; }
    // A path on the remote side, inside the account's folder.
    std::string remote(const std::string& name = {}) const {
        return name.empty() ? remote_.path().string() : remote_.file(name);
    }
    std::string local(const std::string& name = {}) const {
        return name.empty() ? local_.path().string() : local_.file(name);
    }

    static Sshd* sshd_;
    std::optional<kelo_ssh::sftp::Sftp> sftp_;
    kelo_test::TempDir remote_{"kelo-sftp-remote"};
    kelo_test::TempDir local_{"kelo-sftp-local"};
};

}  // namespace kelo_ssh_test
