/*
 * Opens an SFTP session on a connection, lends its channels to transfers and shuts both down.
 * Single operations go through the first channel, while a transfer gets the set that for_transfer
 * picks for its direction.
 */
#include "kelo/ssh/sftp.hpp"

#include "sftp_channels.hpp"
#include "sftp_transfer.hpp"

namespace kelo_ssh::sftp {

ConnectError files_err(std::string_view context, const ClientError& cause) {
    return ConnectError::files(std::string(context) + ": " + cause.text);
}

ConnectError files_err(std::string_view context, const std::error_code& cause) {
    // An error number has a meaning only within its category, so the system text is used just for
    // these two.
    bool from_system = cause.category() == std::system_category() || cause.category() == std::generic_category();
    return ConnectError::files(std::string(context) + ": " + (from_system ? os_error_text(cause.value()) : cause.message()));
}

Sftp::Sftp(std::unique_ptr<detail::Channels> channels, Connection conn)
    : channels_(std::move(channels)), conn_(std::move(conn)) {}

// Defaulted here, where Channels is a complete type, which unique_ptr needs to delete it.
Sftp::~Sftp() = default;
Sftp::Sftp(Sftp&&) noexcept = default;
Sftp& Sftp::operator=(Sftp&&) noexcept = default;

std::expected<Sftp, ConnectError> Sftp::open(Connection conn, const ClientTimes& times, std::size_t channels) {
    auto session = conn.open_sftp(times);
    if (!session) return std::unexpected(session.error());
    // The connection is moved in only now, after open_sftp has used it.
    return Sftp(std::make_unique<detail::Channels>(std::move(*session), times, channels), std::move(conn));
}

const Client& Sftp::session() const { return channels_->first(); }

std::expected<std::string, ConnectError> Sftp::home() const {
    auto path = session().realpath(".");
    if (!path) return std::unexpected(files_err("no se pudo resolver la carpeta personal", path.error()));
    return std::move(*path);
}

std::size_t Sftp::channels(Direction way) const { return channels_->for_transfer(way, conn_).size(); }

// The transfer's callback keeps a plain pointer to the channels, so the transfer must not outlive
// them.
std::unique_ptr<detail::Transfer> Sftp::transfer(Direction way, std::uint64_t total,
                                                 const ProgressFn& progress) const {
    // The channels stay where they are when the session moves.
    return std::make_unique<detail::Transfer>(
        channels_->for_transfer(way, conn_), [channels = channels_.get(), way] { return channels->useful(way); },
        total, progress);
}

void Sftp::end() const {
    // Set before anything closes, so that whoever fails because of the closing can already see the
    // flag.
    ended_->store(true);
    channels_->close();
    conn_.disconnect();
}

void Sftp::close() && { end(); }

}  // namespace kelo_ssh::sftp
