#include "sqlite.hpp"

namespace kelo_store::sqlite {
namespace {

// How long a statement waits for a lock held by another connection.
constexpr int busy_timeout_ms = 5000;

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};  // no overlong forms
        if (cp < smallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

}  // namespace

Result<Connection> Connection::open(const std::string& path) {
    if (path.find('\0') != std::string::npos) return kelo_core::fail("path contains a NUL byte");
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    if (raw == nullptr) return kelo_core::fail(sqlite3_errstr(rc));
    Connection conn(raw);
    if (rc != SQLITE_OK) return std::unexpected(conn.last_error());
    sqlite3_extended_result_codes(raw, 1);
    if (sqlite3_busy_timeout(raw, busy_timeout_ms) != SQLITE_OK) return std::unexpected(conn.last_error());
    return conn;
}

kelo_core::Error Connection::last_error() const { return kelo_core::Error(sqlite3_errmsg(db_.get())); }

Result<void> Connection::exec_batch(const char* sql) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return std::unexpected(last_error());
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    Statement stmt(db_.get(), raw);
    if (rc != SQLITE_OK) return std::unexpected(last_error());
    if (raw == nullptr) return kelo_core::fail("empty statement");
    return stmt;
}

Result<bool> Statement::next() {
    switch (sqlite3_step(stmt_.get())) {
        case SQLITE_ROW: return true;
        case SQLITE_DONE: return false;
        default: return kelo_core::fail(sqlite3_errmsg(db_));
    }
}

Result<void> Statement::run() {
    for (;;) {
        auto row = next();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return {};
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
}

Result<void> Statement::check_bind(int rc) {
    if (rc != SQLITE_OK) return kelo_core::fail(sqlite3_errmsg(db_));
    return {};
}

Result<void> Statement::bind(int index, std::string_view v) {
    return check_bind(
        sqlite3_bind_text64(stmt_.get(), index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, std::int64_t v) {
    return check_bind(sqlite3_bind_int64(stmt_.get(), index, v));
}

Result<void> Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_.get(), index)); }

void ColumnReader::conversion_error(int col, const std::string& what) {
    const char* name = sqlite3_column_name(stmt_, col);
    error_ = kelo_core::Error("column " + std::string(name ? name : "?") + " (index " + std::to_string(col) +
                              "): " + what);
}

bool ColumnReader::expect(int col, int type) {
    if (error_) return false;
    int got = sqlite3_column_type(stmt_, col);
    if (got == type) return true;
    conversion_error(col, std::string("expected ") + type_name(type) + ", found " + type_name(got));
    return false;
}

std::string ColumnReader::text(int col) {
    if (!expect(col, SQLITE_TEXT)) return {};
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    std::string out(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
    if (!valid_utf8(out)) {
        conversion_error(col, "text is not valid UTF-8");
        return {};
    }
    return out;
}

std::optional<std::string> ColumnReader::optional_text(int col) {
    if (!error_ && sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
    return text(col);
}

std::int64_t ColumnReader::integer(int col) {
    if (!expect(col, SQLITE_INTEGER)) return 0;
    return sqlite3_column_int64(stmt_, col);
}

std::optional<std::int64_t> ColumnReader::optional_integer(int col) {
    if (!error_ && sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
    return integer(col);
}

std::uint16_t ColumnReader::port(int col) {
    std::int64_t v = integer(col);
    if (v < 0 || v > 65535) {
        conversion_error(col, "integer " + std::to_string(v) + " out of range for a port");
        return 0;
    }
    return static_cast<std::uint16_t>(v);
}

bool ColumnReader::boolean(int col) { return integer(col) != 0; }

}  // namespace kelo_store::sqlite
