#pragma once
// The schema's numbered migrations: script n brings a database from version
// n-1 to version n (SQLite's user_version).

#include <array>

namespace kelo_store {

inline constexpr int schema_version = 2;

extern const std::array<const char*, schema_version> MIGRATIONS;

}  // namespace kelo_store
