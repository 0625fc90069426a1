/*
 * Starts one server for a test suite and gives each test its own SFTP session on it.
 * SetUpTestSuite stores the server in the shared static pointer, SetUp uses it, and
 * TearDownTestSuite deletes it.
 */
#include "sftp/sftp_fixture.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace kelo_ssh_test {

Sshd* SftpFixture::sshd_ = nullptr;

std::expected<kelo_ssh::sftp::Sftp, kelo_ssh::ConnectError> open_sftp(const Sshd& sshd, int port,
                                                                     const kelo_ssh::sftp::ClientTimes& times,
                                                                     std::size_t channels) {
    kelo_ssh::Target target = target_of(sshd);
    // Port 0 keeps the port from target_of; another value sends the session through something in
    // between, such as a Relay.
    if (port != 0) target.port = static_cast<std::uint16_t>(port);
    auto conn = kelo_ssh::connect(target, {kelo_ssh::Auth::password(sshd.user().password)}, trust_all());
    if (!conn) return std::unexpected(conn.error());
    return kelo_ssh::sftp::Sftp::open(std::move(*conn), times, channels);
}

void make_dir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

void make_link(const std::string& target, const std::string& link) {
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

void SftpFixture::SetUpTestSuite() { sshd_ = Sshd::start().release(); }

void SftpFixture::TearDownTestSuite() {
    delete sshd_;
    sshd_ = nullptr;
}

void SftpFixture::SetUp() {
    KELO_REQUIRE_SSHD(sshd_);
    // The account could not create anything in the folder before this, so it comes ahead of the
    // test body.
    sshd_->hand_over(remote_.path());
    auto opened = open_sftp(*sshd_);
    ASSERT_TRUE(opened) << opened.error().message();
    sftp_.emplace(std::move(*opened));
}

}  // namespace kelo_ssh_test
