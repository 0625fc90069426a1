#include <string>
#include <system_error>

#include "kelo/store/store.hpp"
#include "migrations.hpp"
#include "sqlite.hpp"

namespace kelo_store {
namespace {

Result<std::int64_t> user_version(sqlite::Connection& conn) {
    auto stmt = conn.query("PRAGMA user_version");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    if (auto row = stmt->next(); !row) return std::unexpected(std::move(row.error()));
    auto columns = stmt->columns();
    std::int64_t version = columns.integer(0);
    if (columns.error()) return std::unexpected(*columns.error());
    return version;
}

}  // namespace

Store::Store(sqlite::Connection conn) : conn_(std::make_unique<sqlite::Connection>(std::move(conn))) {}

Store::~Store() = default;

Result<std::shared_ptr<Store>> Store::open(const std::filesystem::path& path) {
    if (auto dir = path.parent_path(); !dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return std::unexpected(kelo_core::Error(ec.message()).context("creando " + dir.string()));
    }

    auto conn = sqlite::Connection::open(path.string());
    if (!conn) return std::unexpected(std::move(conn.error()).context("abriendo " + path.string()));

    // Returns one row naming the mode now in force.
    if (auto wal = conn->execute("PRAGMA journal_mode = WAL"); !wal) return std::unexpected(std::move(wal.error()));

    return init(std::move(*conn));
}

Result<std::shared_ptr<Store>> Store::init(sqlite::Connection conn) {
    auto version = user_version(conn);
    if (!version) return std::unexpected(std::move(version.error()));

    if (auto begin = conn.exec_batch("BEGIN DEFERRED"); !begin) return std::unexpected(std::move(begin.error()));

    auto migrate = [&]() -> Result<void> {
        // A newer or negative version runs no script.
        for (std::int64_t n = *version + 1; *version >= 0 && n <= schema_version; ++n) {
            if (auto ran = conn.exec_batch(MIGRATIONS[static_cast<std::size_t>(n - 1)]); !ran)
                return std::unexpected(std::move(ran.error()).context("migración v" + std::to_string(n)));
        }
        // Whatever the old version was, the file now says the one this code knows.
        const std::string set_version = "PRAGMA user_version = " + std::to_string(schema_version);
        if (auto set = conn.exec_batch(set_version.c_str()); !set) return set;
        return conn.exec_batch("COMMIT");
    };
    if (auto done = migrate(); !done) {
        if (conn.in_transaction()) (void)conn.exec_batch("ROLLBACK");
        return std::unexpected(std::move(done.error()));
    }
    return std::shared_ptr<Store>(new Store(std::move(conn)));
}

}  // namespace kelo_store
