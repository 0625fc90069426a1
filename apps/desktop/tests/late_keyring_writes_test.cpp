// Commands against a keyring that carries out its writes late, after the
// command gave up waiting for them (the stand-in on a session bus of this
// test's own): a failed save leaves the keyring agreeing with the records.

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <set>
#include <string>

#include "command_fixture.hpp"
#include "connect/connect.hpp"
#include "kelo/core/identity.hpp"
#include "kelo/store/keyring.hpp"
#include "kelo/store/secrets.hpp"
#include "support/slow_keyring.hpp"

namespace {

using kelo_test::host_input;

using namespace std::chrono_literals;
namespace secrets = kelo_store::secrets;

// Every write takes this long; the commands give up on it at a quarter.
constexpr int write_delay_ms = 400;

class LateKeyringWrites : public kelo_test::CommandFixture {
protected:
    static void SetUpTestSuite() { keyring_ = new kelo_test::SlowKeyringBus(write_delay_ms, true); }
    static void TearDownTestSuite() { delete keyring_; }
    void TearDown() override { secrets::set_call_limit(secrets::default_call_limit); }

    // Waits until the stand-in has carried out every write sent so far: it
    // answers writes in the order they came.
    static void settle() {
        secrets::set_call_limit(20s);
        const secrets::SecretOwner marker = secrets::SecretOwner::Key{"settle"};
        ASSERT_TRUE(secrets::set(marker, secrets::SecretKind::Password, "x"));
        ASSERT_TRUE(secrets::delete_(marker, secrets::SecretKind::Password));
    }

    // The accounts of every item the application has in the keyring.
    static std::set<std::string> accounts() {
        GHashTable* wanted = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(wanted, const_cast<char*>("service"), const_cast<char*>(kelo_core::app_id));
        GError* error = nullptr;
        GList* items = secret_service_search_sync(nullptr, nullptr, wanted, SECRET_SEARCH_ALL, nullptr, &error);
        g_hash_table_unref(wanted);
        EXPECT_EQ(error, nullptr) << error->message;
        std::set<std::string> out;
        for (GList* i = items; i; i = i->next) {
            GHashTable* attributes = secret_item_get_attributes(SECRET_ITEM(i->data));
            out.insert(static_cast<const char*>(g_hash_table_lookup(attributes, "account")));
            g_hash_table_unref(attributes);
        }
        g_list_free_full(items, g_object_unref);
        return out;
    }

    static std::optional<std::string> password_of(const std::string& host_id) {
        auto got = secrets::get(secrets::SecretOwner::Host{host_id}, secrets::SecretKind::Password);
        EXPECT_TRUE(got);
        return got ? *got : std::nullopt;
    }

    static inline kelo_test::SlowKeyringBus* keyring_ = nullptr;
};

TEST_F(LateKeyringWrites, AFailedSaveLeavesTheKeyringAsTheRecordsSay) {
    secrets::set_call_limit(20s);
    const std::string id = call_ok("host_save", host_input("existente", "vieja"))["id"];
    const auto kept = "host:" + id + ":password";

    secrets::set_call_limit(std::chrono::milliseconds(write_delay_ms / 4));
    const std::string late = "guardando en el llavero del sistema: el servicio de secretos no respondió en 100 ms";
    // An existing host's new password, a password taken away, a new host, a new key.
    EXPECT_EQ(call_err("host_save", host_input("existente", "nueva", id))["message"], late);
    EXPECT_EQ(call_err("host_save", host_input("existente", "", id))["message"],
              "borrando del llavero del sistema: el servicio de secretos no respondió en 100 ms");
    EXPECT_EQ(call_err("host_save", host_input("nuevo", "pw"))["message"], late);
    EXPECT_EQ(call_err("key_generate", R"({"label":"k"})")["message"], late);

    settle();
    const auto hosts = call_ok("hosts_list");
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0]["savedSecrets"]["password"], true);
    EXPECT_EQ(password_of(id), "vieja");
    EXPECT_EQ(accounts(), std::set<std::string>{kept});
    EXPECT_EQ(call_ok("keys_list"), nlohmann::json::array());
}

// A connection made with a typed secret to remember, whose write is given up
// on: the connection fails, and the host keeps the secret it had, or none.
TEST_F(LateKeyringWrites, AFailedRememberOnConnectLeavesTheKeyringAsTheRecordsSay) {
    secrets::set_call_limit(20s);
    const std::string saved = call_ok("host_save", host_input("guardada", "vieja"))["id"];
    const std::string bare = call_ok("host_save", host_input("sin-clave", ""))["id"];

    secrets::set_call_limit(std::chrono::milliseconds(write_delay_ms / 4));
    for (const auto& id : {saved, bare}) {
        auto host = state_->store->get_host(id);
        ASSERT_TRUE(host && *host);
        kelo_desktop_lib::connect::ConnRequest request;
        request.host_id = id;
        request.password = "tecleada";
        request.remember = true;
        auto remembered = kelo_desktop_lib::connect::remember_credentials(*state_, **host, request);
        ASSERT_FALSE(remembered);
        EXPECT_EQ(remembered.error().message,
                  "guardando en el llavero del sistema: el servicio de secretos no respondió en 100 ms");
    }

    settle();
    EXPECT_EQ(password_of(saved), "vieja");
    EXPECT_EQ(password_of(bare), std::nullopt);
    const auto left = accounts();
    EXPECT_TRUE(left.contains("host:" + saved + ":password"));
    EXPECT_FALSE(left.contains("host:" + bare + ":password"));
    for (const auto& host : call_ok("hosts_list")) EXPECT_EQ(host["savedSecrets"]["password"], host["id"] == saved);
}

}  // namespace
