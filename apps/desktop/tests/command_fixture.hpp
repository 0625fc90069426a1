#pragma once
// A real store in a temporary data directory and a dispatcher over it.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "kelo/desktop/dispatcher.hpp"
#include "kelo/desktop/state.hpp"

namespace kelo_test {

std::filesystem::path make_temp_dir(const char* prefix);

class CommandFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs one request through the dispatcher and waits for its answer.
    kelo_desktop_lib::run::Outcome call(std::string_view name, std::string_view args = "{}");
    nlohmann::json call_ok(std::string_view name, std::string_view args = "{}");
    nlohmann::json call_err(std::string_view name, std::string_view args = "{}");

    std::filesystem::path dir_;
    std::shared_ptr<kelo_desktop_lib::state::AppState> state_;
    std::unique_ptr<kelo_desktop_lib::run::Dispatcher> dispatcher_;
};

}  // namespace kelo_test
