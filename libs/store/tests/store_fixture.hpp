#pragma once
// A store on a fresh file, a second raw connection to the same file for
// writing rows the store itself would never write, and record builders.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "kelo/store/store.hpp"
#include "kelo/test/temp_dir.hpp"
#include "sqlite.hpp"

using kelo_core::Result;
using kelo_test::TempDir;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = kelo_store::Store::open(db_path());
        ASSERT_TRUE(opened) << opened.error().full();
        store = *opened;
    }

    std::filesystem::path db_path() const { return dir / "kelo.db"; }

    // A raw connection beside the store's own; fsync off, since tests write a lot.
    kelo_store::sqlite::Connection& raw() {
        if (!raw_) {
            auto conn = kelo_store::sqlite::Connection::open(db_path().string());
            EXPECT_TRUE(conn);
            raw_ = std::make_unique<kelo_store::sqlite::Connection>(std::move(*conn));
            EXPECT_TRUE(raw_->exec_batch("PRAGMA synchronous = OFF"));
        }
        return *raw_;
    }
    void raw_sql(const std::string& sql) {
        auto done = raw().exec_batch(sql.c_str());
        ASSERT_TRUE(done) << sql << ": " << done.error().full();
    }

    TempDir dir;
    std::shared_ptr<kelo_store::Store> store;

private:
    std::unique_ptr<kelo_store::sqlite::Connection> raw_;
};

inline kelo_core::Host make_host(std::string id, std::string label, std::optional<std::string> group = std::nullopt) {
    kelo_core::Host h;
    h.id = std::move(id);
    h.label = std::move(label);
    h.hostname = "10.0.0.1";
    h.username = "root";
    h.group = std::move(group);
    h.created_at = 1000;
    h.updated_at = 1000;
    return h;
}

inline kelo_core::Forward make_forward(std::string id, std::string label, std::string host_id) {
    return kelo_core::Forward{std::move(id), std::move(label), std::move(host_id), "127.0.0.1", 8080, "db", 5432, 7};
}

inline std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first context of an error, or "ok".
template <class T>
std::string outer(const Result<T>& r) {
    return r ? "ok" : r.error().chain().front();
}
