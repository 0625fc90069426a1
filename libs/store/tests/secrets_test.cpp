// Secrets against the real keyring of the private test session (an unlocked
// gnome-keyring on a private bus). Each test uses owners of fresh ids.

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <atomic>
#include <thread>

#include "kelo/core/identity.hpp"
#include "kelo/core/uuid.hpp"
#include "kelo/store/secrets.hpp"

using namespace kelo_store::secrets;

namespace {

const SecretKind all_kinds[] = {SecretKind::Password, SecretKind::PrivateKey, SecretKind::Passphrase};

// Items on the keyring for one service and account, seen with libsecret's
// own search rather than through the code under test.
std::vector<std::string> item_labels(const std::string& account_name) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kelo_core::app_id));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account_name.c_str()));
    GError* error = nullptr;
    GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error) g_error_free(error);
    std::vector<std::string> labels;
    for (GList* l = items; l; l = l->next) {
        gchar* label = secret_item_get_label(SECRET_ITEM(l->data));
        labels.push_back(label ? label : "");
        g_free(label);
    }
    g_list_free_full(items, g_object_unref);
    return labels;
}

std::optional<std::string> read(const SecretOwner& owner, SecretKind kind) {
    auto got = get(owner, kind);
    EXPECT_TRUE(got) << got.error().full();
    return got ? *got : std::nullopt;
}

// Passes everything to the system keyring, records the accounts it deletes
// and refuses to delete the ones that end as told.
class WatchedKeyring final : public Keyring {
public:
    explicit WatchedKeyring(std::string refuse_suffix = "") : refuse_(std::move(refuse_suffix)) {}

    Result<Entry> item(const std::string& service, const std::string& account_name) override {
        auto real = system_keyring().item(service, account_name);
        if (!real) return real;
        return std::make_unique<Item>(*this, std::move(*real), account_name);
    }
    std::vector<std::string> deleted;

private:
    class Item final : public KeyringItem {
    public:
        Item(WatchedKeyring& owner, Entry real, std::string account_name)
            : owner_(owner), real_(std::move(real)), account_(std::move(account_name)) {}
        Result<std::optional<std::string>> get_secret() override { return real_->get_secret(); }
        Result<void> set_secret(std::string_view s) override { return real_->set_secret(s); }
        Result<bool> delete_item() override {
            owner_.deleted.push_back(account_);
            if (!owner_.refuse_.empty() && account_.ends_with(owner_.refuse_))
                return kelo_core::fail("Permission denied");
            return real_->delete_item();
        }

    private:
        WatchedKeyring& owner_;
        Entry real_;
        std::string account_;
    };
    std::string refuse_;
};

}  // namespace

TEST(SecretAccounts, Texts) {
    EXPECT_EQ(account(SecretOwner::Host{"h1"}, SecretKind::Password), "host:h1:password");
    EXPECT_EQ(account(SecretOwner::Host{"h1"}, SecretKind::PrivateKey), "host:h1:private-key");
    EXPECT_EQ(account(SecretOwner::Key{"k1"}, SecretKind::Passphrase), "key:k1:passphrase");
}

TEST(Secrets, SetGetReplaceDelete) {
    const std::string id = kelo_core::new_uuid();
    const SecretOwner host = SecretOwner::Host{id};
    for (SecretKind kind : all_kinds) EXPECT_EQ(read(host, kind), std::nullopt);

    const std::string secrets[] = {
        "hunter2",
        "",
        "ñandú 🔑 with\nnew lines\tand \"quotes\"",
        "-----BEGIN OPENSSH PRIVATE KEY-----\n" + std::string(3000, 'A') + "\n-----END OPENSSH PRIVATE KEY-----\n",
    };
    for (const auto& secret : secrets) {
        ASSERT_TRUE(set(host, SecretKind::PrivateKey, secret));
        EXPECT_EQ(read(host, SecretKind::PrivateKey), secret);
    }
    // One item, holding the last secret; its label names the account, not the secret.
    const std::string acc = account(host, SecretKind::PrivateKey);
    auto labels = item_labels(acc);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_NE(labels[0].find(acc), std::string::npos);
    EXPECT_EQ(labels[0].find("BEGIN"), std::string::npos);
    EXPECT_EQ(read(host, SecretKind::Password), std::nullopt);

    ASSERT_TRUE(delete_(host, SecretKind::PrivateKey));
    EXPECT_EQ(read(host, SecretKind::PrivateKey), std::nullopt);
    EXPECT_TRUE(item_labels(acc).empty());
    EXPECT_TRUE(delete_(host, SecretKind::PrivateKey));  // already gone: still success
}

TEST(Secrets, HostAndKeyWithTheSameIdNeverShare) {
    const std::string id = kelo_core::new_uuid();
    ASSERT_TRUE(set(SecretOwner::Host{id}, SecretKind::Passphrase, "host's"));
    ASSERT_TRUE(set(SecretOwner::Key{id}, SecretKind::Passphrase, "key's"));
    EXPECT_EQ(read(SecretOwner::Host{id}, SecretKind::Passphrase), "host's");
    EXPECT_EQ(read(SecretOwner::Key{id}, SecretKind::Passphrase), "key's");
    ASSERT_TRUE(delete_all(SecretOwner::Key{id}));
    EXPECT_EQ(read(SecretOwner::Key{id}, SecretKind::Passphrase), std::nullopt);
    EXPECT_EQ(read(SecretOwner::Host{id}, SecretKind::Passphrase), "host's");
    ASSERT_TRUE(delete_all(SecretOwner::Host{id}));
}

TEST(Secrets, DeleteAllInOrder) {
    const SecretOwner owner = SecretOwner::Host{kelo_core::new_uuid()};
    WatchedKeyring watched;
    ASSERT_TRUE(delete_all(owner, watched));  // nothing stored: success
    for (SecretKind kind : all_kinds) ASSERT_TRUE(set(owner, kind, "s"));
    watched.deleted.clear();
    ASSERT_TRUE(delete_all(owner, watched));
    EXPECT_EQ(watched.deleted, (std::vector<std::string>{account(owner, SecretKind::Password),
                                                         account(owner, SecretKind::PrivateKey),
                                                         account(owner, SecretKind::Passphrase)}));
    for (SecretKind kind : all_kinds) EXPECT_EQ(read(owner, kind), std::nullopt);
}

TEST(Secrets, DeleteAllStopsAtTheFirstFailure) {
    const SecretOwner owner = SecretOwner::Host{kelo_core::new_uuid()};
    for (SecretKind kind : all_kinds) ASSERT_TRUE(set(owner, kind, "s"));
    WatchedKeyring refusing(":password");
    auto result = delete_all(owner, refusing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full(), "borrando del llavero del sistema: Permission denied");
    EXPECT_EQ(refusing.deleted, (std::vector<std::string>{account(owner, SecretKind::Password)}));
    for (SecretKind kind : all_kinds) EXPECT_EQ(read(owner, kind), "s");
    ASSERT_TRUE(delete_all(owner));
}

TEST(Secrets, CallsFromManyThreads) {
    constexpr int threads = 4;
    constexpr int rounds = 10;
    std::vector<std::thread> workers;
    std::atomic<int> failures = 0;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const SecretOwner owner = SecretOwner::Key{kelo_core::new_uuid()};
            for (int i = 0; i < rounds; ++i) {
                const std::string secret = std::to_string(t) + "/" + std::to_string(i);
                auto stored = set(owner, SecretKind::Passphrase, secret);
                auto got = get(owner, SecretKind::Passphrase);
                if (!stored || !got || *got != secret) ++failures;
            }
            if (!delete_all(owner)) ++failures;
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures, 0);
}
