// Settings: JSON values under text keys.

#include "collect.hpp"
#include "kelo/core/json.hpp"
#include "kelo/store/store.hpp"

namespace kelo_store {

Result<std::optional<nlohmann::json>> Store::get_setting(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto text = first_row(conn_->query("SELECT value FROM settings WHERE key = ?1", key),
                          [](sqlite::ColumnReader row) -> Result<std::string> {
                              std::string value = row.text(0);
                              if (row.error()) return std::unexpected(*row.error());
                              return value;
                          });
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) return std::nullopt;
    try {
        // One value; only whitespace may follow it.
        return nlohmann::json::parse(**text);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(kelo_core::Error(e.what()).context("ajuste inválido"));
    }
}

Result<void> Store::set_setting(std::string_view key, const nlohmann::json& value) {
    // nlohmann::json keeps object members sorted by name.
    const std::string text = kelo_core::dump(value);
    std::lock_guard lock(mutex_);
    return conn_->execute("INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2",
                          key, text);
}

}  // namespace kelo_store
