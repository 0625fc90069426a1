#include "kelo/ssh/sftp.hpp"

namespace kelo_ssh::sftp {

ConnectError files_err(std::string_view context, const ClientError& cause) {
    return ConnectError::files(std::string(context) + ": " + cause.text);
}

ConnectError files_err(std::string_view context, const std::error_code& cause) {
    bool from_system = cause.category() == std::system_category() || cause.category() == std::generic_category();
    return ConnectError::files(std::string(context) + ": " + (from_system ? os_error_text(cause.value()) : cause.message()));
}

std::expected<Sftp, ConnectError> Sftp::open(Connection conn, const ClientTimes& times) {
    auto session = conn.open_sftp(times);
    if (!session) return std::unexpected(session.error());
    return Sftp(std::move(*session), std::move(conn));
}

std::expected<std::string, ConnectError> Sftp::home() const {
    auto path = session_.realpath(".");
    if (!path) return std::unexpected(files_err("no se pudo resolver la carpeta personal", path.error()));
    return std::move(*path);
}

void Sftp::end() const {
    ended_->store(true);
    session_.close();
    conn_.disconnect();
}

void Sftp::close() && { end(); }

}  // namespace kelo_ssh::sftp
