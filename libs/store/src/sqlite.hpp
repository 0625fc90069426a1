#pragma once
// Small owning wrappers over the SQLite C API: one connection, prepared
// statements with numbered parameters, and typed column reads that name the
// column when a value does not fit. Errors carry SQLite's own message.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "kelo/core/error.hpp"

namespace kelo_store::sqlite {

using kelo_core::Result;

class Statement;

class Connection {
public:
    // Opens (creating when missing) the file read-write with URI names allowed
    // and no per-connection mutex: the owner serialises every call.
    static Result<Connection> open(const std::string& path);

    // Runs a batch of statements separated by semicolons.
    Result<void> exec_batch(const char* sql);
    Result<Statement> prepare(std::string_view sql);

    // Prepares, binds ?1..?n to args in order and runs the statement to its end.
    template <class... Args>
    Result<void> execute(std::string_view sql, const Args&... args);
    // Prepares and binds ?1..?n; rows are read with Statement::next.
    template <class... Args>
    Result<Statement> query(std::string_view sql, const Args&... args);

    bool in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }
    // SQLite's message for the connection's last failure.
    kelo_core::Error last_error() const;

private:
    struct Close {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    explicit Connection(sqlite3* db) : db_(db) {}
    std::unique_ptr<sqlite3, Close> db_;
};

// Reads the columns of the current row. The first value that does not fit
// its rule is kept as the error and later reads return empty values, so a
// mapper reads every field and checks once at the end.
class ColumnReader {
public:
    explicit ColumnReader(sqlite3_stmt* stmt) : stmt_(stmt) {}

    std::string text(int col);                         // TEXT (valid UTF-8)
    std::optional<std::string> optional_text(int col);  // TEXT or NULL
    std::int64_t integer(int col);                      // INTEGER
    std::optional<std::int64_t> optional_integer(int col);
    std::uint16_t port(int col);  // INTEGER from 0 to 65535
    bool boolean(int col);        // INTEGER, any non-zero value is true

    const std::optional<kelo_core::Error>& error() const { return error_; }

private:
    bool expect(int col, int type);
    void conversion_error(int col, const std::string& what);

    sqlite3_stmt* stmt_;
    std::optional<kelo_core::Error> error_;
};

class Statement {
public:
    // Moves to the next row: true when there is one, false at the end.
    Result<bool> next();
    // Runs to the end, ignoring any rows.
    Result<void> run();
    // Makes the statement ready to be bound and run again.
    void reset();
    ColumnReader columns() const { return ColumnReader(stmt_.get()); }

    Result<void> bind(int index, std::string_view v);
    Result<void> bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
    Result<void> bind(int index, const char* v) { return bind(index, std::string_view(v)); }
    Result<void> bind(int index, std::int64_t v);
    Result<void> bind(int index, std::uint16_t v) { return bind(index, static_cast<std::int64_t>(v)); }
    Result<void> bind(int index, bool v) { return bind(index, static_cast<std::int64_t>(v ? 1 : 0)); }
    template <class T>
    Result<void> bind(int index, const std::optional<T>& v) {
        return v ? bind(index, *v) : bind_null(index);
    }
    Result<void> bind_null(int index);

    template <class... Args>
    Result<void> bind_all(const Args&... args) {
        [[maybe_unused]] int index = 0;
        Result<void> out;
        // Stops binding at the first failure.
        ((out = out ? bind(++index, args) : out), ...);
        return out;
    }

private:
    friend class Connection;
    struct Finalize {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Result<void> check_bind(int rc);

    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

template <class... Args>
Result<Statement> Connection::query(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return stmt;
    if (auto bound = stmt->bind_all(args...); !bound) return std::unexpected(std::move(bound.error()));
    return stmt;
}

template <class... Args>
Result<void> Connection::execute(std::string_view sql, const Args&... args) {
    auto stmt = query(sql, args...);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    return stmt->run();
}

}  // namespace kelo_store::sqlite
