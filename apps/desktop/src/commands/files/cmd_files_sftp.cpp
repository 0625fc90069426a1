// The remote pane's commands: open and close a session, the one lookup of
// every other command, listings, folder operations and transfers.

#include <cerrno>

#include "commands/files/cmd_files.hpp"
#include "connect/connect.hpp"
#include "kelo/core/uuid.hpp"

namespace kelo_desktop_lib::cmd_files {
namespace {

using error::CommandError;
using kelo_ssh::sftp::Sftp;

const char* const kClosed = "La sesión SFTP ya no está abierta";

// A command cut short by `sftp_close` answers that the session is closed.
template <class T>
CmdResult<T> answer(const Sftp& session, std::expected<T, kelo_ssh::ConnectError> r) {
    if (!r && session.ended()) return std::unexpected(CommandError::closed(kClosed));
    if (!r) return std::unexpected(CommandError::from_connect(r.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*r);
    }
}

}  // namespace

CmdResult<SftpOpened> sftp_open(state::AppState& st, connect::ConnRequest request, PageChannelPtr on_event) {
    auto opened = connect::open(st, request, std::move(on_event));
    if (!opened) return std::unexpected(opened.error());
    auto session = Sftp::open(std::move(opened->conn));
    if (!session) return std::unexpected(CommandError::from_connect(session.error()));
    // A session that cannot even resolve its home is dropped, not closed.
    auto home = session->home();
    if (!home) return std::unexpected(CommandError::from_connect(home.error()));
    std::string id = kelo_core::new_uuid();
    auto replaced = st.sftps->insert(id, std::make_shared<Sftp>(std::move(*session)));
    replaced.reset();
    return SftpOpened{std::move(id), std::move(*home)};
}

std::nullptr_t sftp_close(state::AppState& st, std::string id) {
    auto taken = st.sftps->take(id);
    if (!taken) return nullptr;
    // Commands still running on the session fail at once; the last of them
    // to answer drops the session.
    (*taken)->end();
    return nullptr;
}

CmdResult<std::shared_ptr<Sftp>> sftp(state::AppState& st, const std::string& id) {
    std::shared_ptr<Sftp> found;
    st.sftps->with(id, [&](std::shared_ptr<Sftp>& s) { found = s; });
    if (!found) return std::unexpected(CommandError::closed(kClosed));
    return found;
}

CmdResult<std::vector<kelo_core::FileEntry>> sftp_list(state::AppState& st, std::string id, std::string path) {
    auto session = sftp(st, id);
    if (!session) return std::unexpected(session.error());
    return answer(**session, (*session)->list(path));
}

CmdResult<void> sftp_mkdir(state::AppState& st, std::string id, std::string path) {
    auto session = sftp(st, id);
    if (!session) return std::unexpected(session.error());
    return answer(**session, (*session)->mkdir(path));
}

CmdResult<void> sftp_rename(state::AppState& st, std::string id, std::string from, std::string to) {
    auto session = sftp(st, id);
    if (!session) return std::unexpected(session.error());
    return answer(**session, (*session)->rename(from, to));
}

CmdResult<void> sftp_remove(state::AppState& st, std::string id, std::string path, bool is_dir) {
    auto session = sftp(st, id);
    if (!session) return std::unexpected(session.error());
    return answer(**session, (*session)->remove(path, is_dir));
}

CmdResult<std::string> sftp_upload(state::AppState& st, std::string id, std::string local, std::string remote_dir,
                                   PageChannelPtr on_progress) {
    auto progress = progress_reporter(std::move(on_progress));
    auto session = sftp(st, id);
    if (!session) return std::unexpected(session.error());
    // The local path reaches the system, which would cut it at a NUL.
    if (error::has_nul(local)) return std::unexpected(CommandError::from_errno(EINVAL));
    return answer(**session, (*session)->upload(local, remote_dir, progress));
}

CmdResult<std::string> sftp_download(state::AppState& st, std::string id, std::string remote, bool is_dir,
                                     std::string local_dir, PageChannelPtr on_progress) {
    auto progress = progress_reporter(std::move(on_progress));
    auto session = sftp(st, id);
    if (!session) return std::unexpected(session.error());
    if (error::has_nul(local_dir)) return std::unexpected(CommandError::from_errno(EINVAL));
    return answer(**session, (*session)->download(remote, is_dir, local_dir, progress));
}

}  // namespace kelo_desktop_lib::cmd_files
