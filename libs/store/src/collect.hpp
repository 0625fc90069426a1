#pragma once
// Running a query and mapping its rows: every row of a list, or the one row
// of a lookup. One row that cannot be mapped fails the whole call.

#include <optional>
#include <type_traits>
#include <vector>

#include "sqlite.hpp"

namespace kelo_store {

using kelo_core::Result;

template <class Map>
using MappedRecord = typename std::invoke_result_t<Map, sqlite::ColumnReader>::value_type;

template <class Map>
Result<std::vector<MappedRecord<Map>>> collect_rows(Result<sqlite::Statement> stmt, Map map) {
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    std::vector<MappedRecord<Map>> out;
    for (;;) {
        auto row = stmt->next();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return out;
        auto record = map(stmt->columns());
        if (!record) return std::unexpected(std::move(record.error()));
        out.push_back(std::move(*record));
    }
}

template <class Map>
Result<std::optional<MappedRecord<Map>>> first_row(Result<sqlite::Statement> stmt, Map map) {
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    auto row = stmt->next();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::nullopt;
    auto record = map(stmt->columns());
    if (!record) return std::unexpected(std::move(record.error()));
    return std::move(*record);
}

}  // namespace kelo_store
