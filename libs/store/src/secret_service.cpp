// The desktop keyring through libsecret: items of our own schema with the
// attributes "service" and "account", labelled with both (never the secret).

#include <libsecret/secret.h>

#include "kelo/core/identity.hpp"
#include "kelo/store/keyring.hpp"

namespace kelo_store::secrets {
namespace {

struct Unref {
    void operator()(SecretService* p) const { g_object_unref(p); }
    void operator()(GHashTable* p) const { g_hash_table_unref(p); }
    void operator()(SecretValue* p) const { secret_value_unref(p); }
    void operator()(GError* p) const { g_error_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// Fills a GError and turns it into our error on failure.
class ErrorSlot {
public:
    GError** out() { return &raw_; }
    bool set() const { return raw_ != nullptr; }
    kelo_core::Error take() {
        Owned<GError> e(raw_);
        raw_ = nullptr;
        return kelo_core::Error(e && e->message ? e->message : "unknown keyring error");
    }
    ~ErrorSlot() {
        if (raw_) g_error_free(raw_);
    }

private:
    GError* raw_ = nullptr;
};

const SecretSchema* schema() {
    static const std::string name = std::string(kelo_core::app_id) + ".Secret";
    static const SecretSchema s = [] {
        SecretSchema out{};
        out.name = name.c_str();
        out.flags = SECRET_SCHEMA_NONE;
        out.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        out.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return out;
    }();
    return &s;
}

class SecretServiceItem final : public KeyringItem {
public:
    SecretServiceItem(Owned<SecretService> service, const std::string& service_name, const std::string& account)
        : service_(std::move(service)),
          label_(service_name + " " + account),
          attributes_(secret_attributes_build(schema(), "service", service_name.c_str(), "account",
                                              account.c_str(), nullptr)) {}

    Result<std::optional<std::string>> get_secret() override {
        ErrorSlot error;
        Owned<SecretValue> value(
            secret_service_lookup_sync(service_.get(), schema(), attributes_.get(), nullptr, error.out()));
        if (error.set()) return std::unexpected(error.take());
        if (!value) return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return std::string(bytes, length);
    }

    Result<void> set_secret(std::string_view secret) override {
        Owned<SecretValue> value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        ErrorSlot error;
        if (!secret_service_store_sync(service_.get(), schema(), attributes_.get(), SECRET_COLLECTION_DEFAULT,
                                       label_.c_str(), value.get(), nullptr, error.out()))
            return std::unexpected(error.take());
        return {};
    }

    Result<bool> delete_item() override {
        ErrorSlot error;
        bool removed = secret_service_clear_sync(service_.get(), schema(), attributes_.get(), nullptr, error.out());
        if (error.set()) return std::unexpected(error.take());
        return removed;
    }

private:
    Owned<SecretService> service_;
    std::string label_;
    Owned<GHashTable> attributes_;
};

class SecretServiceKeyring final : public Keyring {
public:
    Result<Entry> item(const std::string& service, const std::string& account) override {
        // Connects to the session bus and opens a session with the service;
        // libsecret shares one connection across the process and threads.
        ErrorSlot error;
        Owned<SecretService> svc(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
        if (!svc) return std::unexpected(error.take());
        return std::make_unique<SecretServiceItem>(std::move(svc), service, account);
    }
};

}  // namespace

Keyring& system_keyring() {
    static SecretServiceKeyring keyring;
    return keyring;
}

}  // namespace kelo_store::secrets
