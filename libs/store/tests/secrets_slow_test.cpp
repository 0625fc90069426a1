// The keyring's time limit, against a stand-in Secret Service that answers
// every call late, alone on a session bus this test starts for itself.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kelo/core/uuid.hpp"
#include "kelo/store/secrets.hpp"
#include "support/slow_keyring.hpp"

using namespace kelo_store::secrets;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class SlowKeyring : public ::testing::Test {
protected:
    static constexpr int delay_ms = 400;

    static void SetUpTestSuite() { keyring_ = new kelo_test::SlowKeyringBus(delay_ms); }
    static void TearDownTestSuite() { delete keyring_; }
    void TearDown() override { set_call_limit(default_call_limit); }

    static inline kelo_test::SlowKeyringBus* keyring_ = nullptr;
};

template <class F>
std::chrono::milliseconds timed(F f) {
    auto t = Clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t);
}

TEST_F(SlowKeyring, ACallPastTheLimitFailsAtTheLimitAndALaterOneStillWorks) {
    const SecretOwner owner = SecretOwner::Host{kelo_core::new_uuid()};

    // Not even reached within the limit.
    set_call_limit(150ms);
    Result<void> stored;
    auto took = timed([&] { stored = set(owner, SecretKind::Password, "s3cret"); });
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().full(), "abriendo el llavero del sistema: el servicio de secretos no respondió en 150 ms");
    EXPECT_GE(took, 150ms);
    EXPECT_LT(took, 150ms + 1s);

    // A limit the service keeps: every call answers, late.
    set_call_limit(20s);
    took = timed([&] { stored = set(owner, SecretKind::Password, "s3cret"); });
    ASSERT_TRUE(stored) << stored.error().full();
    EXPECT_GE(took, std::chrono::milliseconds(delay_ms));
    auto got = get(owner, SecretKind::Password);
    ASSERT_TRUE(got) << got.error().full();
    EXPECT_EQ(*got, "s3cret");

    // Reached (the service is known by now), but the write takes too long.
    set_call_limit(std::chrono::milliseconds(delay_ms / 2));
    took = timed([&] { stored = set(owner, SecretKind::Password, "other"); });
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().chain().front(), "guardando en el llavero del sistema");
    EXPECT_EQ(stored.error().chain().back(), "el servicio de secretos no respondió en 200 ms");
    EXPECT_LT(took, std::chrono::milliseconds(delay_ms / 2) + 1s);
    auto gone = delete_(owner, SecretKind::Password);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().chain().front(), "borrando del llavero del sistema");

    // The abandoned calls' late answers harm nothing; later calls work.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * delay_ms));
    set_call_limit(20s);
    ASSERT_TRUE(delete_all(owner));
    got = get(owner, SecretKind::Password);
    ASSERT_TRUE(got) << got.error().full();
    EXPECT_EQ(*got, std::nullopt);
}

TEST_F(SlowKeyring, CallsFromManyThreadsEachKeepTheirOwnLimit) {
    set_call_limit(20s);
    std::vector<std::thread> threads;
    std::vector<std::string> failures(6);
    for (std::size_t i = 0; i < failures.size(); ++i) {
        threads.emplace_back([&, i] {
            const SecretOwner owner = SecretOwner::Key{kelo_core::new_uuid()};
            if (auto r = set(owner, SecretKind::PrivateKey, "pem " + std::to_string(i)); !r) failures[i] = r.error().full();
            auto got = get(owner, SecretKind::PrivateKey);
            if (!got || *got != "pem " + std::to_string(i)) failures[i] += " / read back wrong";
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& f : failures) EXPECT_EQ(f, "");
}

}  // namespace
