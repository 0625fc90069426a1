#pragma once
// The file browser: the local pane's path helpers and the commands that read
// or change the user's own disk, and the remote pane's SFTP sessions with
// their listings, folder operations and transfers.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ipc/error.hpp"
#include "ipc/inputs.hpp"
#include "ipc/page_channel.hpp"
#include "kelo/core/json.hpp"
#include "kelo/core/records.hpp"
#include "kelo/ssh/sftp.hpp"
#include "state/state.hpp"

namespace kelo_desktop_lib::cmd_files {

template <class T>
using CmdResult = std::expected<T, error::CommandError>;

CmdResult<std::string> local_home();
std::string local_join(std::string dir, std::string name);
std::optional<std::string> local_parent(std::string path);
CmdResult<std::vector<kelo_core::FileEntry>> local_list(std::string path);
CmdResult<void> local_mkdir(std::string path);
CmdResult<void> local_rename(std::string from, std::string to);
CmdResult<void> local_remove(std::string path, bool is_dir);

// ---- SFTP sessions

// The answer of sftp_open.
struct SftpOpened {
    std::string sftp_id;
    std::string home;  // the server's absolute path for "."
    static constexpr const char* page_type = "SftpOpened";
    static constexpr std::tuple fields{kelo_core::field("sftpId", &SftpOpened::sftp_id),
                                       kelo_core::field("home", &SftpOpened::home)};
};

// Connects through the connect road, starts SFTP and registers the session
// under a new id.
CmdResult<SftpOpened> sftp_open(state::AppState& st, connect::ConnRequest request, PageChannelPtr on_event);
// Takes the session out of the registry; closes it and disconnects unless a
// command still runs on it (it then ends with that command). Never fails.
std::nullptr_t sftp_close(state::AppState& st, std::string id);
// A share of the registered session, or "closed".
CmdResult<std::shared_ptr<kelo_ssh::sftp::Sftp>> sftp(state::AppState& st, const std::string& id);

CmdResult<std::vector<kelo_core::FileEntry>> sftp_list(state::AppState& st, std::string id, std::string path);
CmdResult<void> sftp_mkdir(state::AppState& st, std::string id, std::string path);
CmdResult<void> sftp_rename(state::AppState& st, std::string id, std::string from, std::string to);
CmdResult<void> sftp_remove(state::AppState& st, std::string id, std::string path, bool is_dir);

// ---- transfers

// One progress message on a transfer's channel.
struct TransferProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    static constexpr std::tuple fields{kelo_core::field("done", &TransferProgress::done),
                                       kelo_core::field("total", &TransferProgress::total)};
};

using TimeSource = std::function<std::chrono::steady_clock::time_point()>;

// Sends the engine's progress on `on_progress`: the first call always, a
// later one once 100 ms have passed since the last message sent, and every
// call whose done has reached its total. `now` is the clock (tests bring
// their own).
kelo_ssh::sftp::ProgressFn progress_reporter(PageChannelPtr on_progress,
                                             TimeSource now = std::chrono::steady_clock::now);

// Copies a local file or folder into a remote folder; the remote path of the copy.
CmdResult<std::string> sftp_upload(state::AppState& st, std::string id, std::string local, std::string remote_dir,
                                   PageChannelPtr on_progress);
// Copies a remote file or folder into a local folder; the local path of the copy.
CmdResult<std::string> sftp_download(state::AppState& st, std::string id, std::string remote, bool is_dir,
                                     std::string local_dir, PageChannelPtr on_progress);

}  // namespace kelo_desktop_lib::cmd_files
