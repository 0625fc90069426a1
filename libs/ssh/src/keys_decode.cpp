#include <libssh/callbacks.h>

#include <cstring>

#include "kelo/core/text.hpp"
#include "kelo/ssh/keys.hpp"
#include "keys_openssh_format.hpp"
#include "keys_pkcs8_cost.hpp"
#include "keys_wiped.hpp"

namespace kelo_ssh::keys {
namespace {

// What the library asked for while importing: it asks for a passphrase only
// when the key is encrypted. The passphrase is always given this way, never as
// the import's own argument, and an import never runs without this callback
// (the PEM reader would otherwise prompt on the controlling terminal).
struct PassphraseAsk {
    std::optional<std::string_view> passphrase;
    bool asked = false;

    static int answer(const char*, char* buf, std::size_t len, int, int, void* userdata) {
        auto* ask = static_cast<PassphraseAsk*>(userdata);
        ask->asked = true;
        // A passphrase that does not fit the library's buffer cannot be the
        // right one as far as the library can tell.
        if (!ask->passphrase || ask->passphrase->size() >= len) return -1;
        std::memcpy(buf, ask->passphrase->data(), ask->passphrase->size());
        buf[ask->passphrase->size()] = '\0';
        return 0;
    }
};

// The library tells why a key cannot be read only through its log. For the
// duration of one call this records the last warning instead; the log
// settings are per thread in the library and are restored afterwards.
class LibraryReason {
public:
    LibraryReason()
        : old_callback_(ssh_get_log_callback()), old_userdata_(ssh_get_log_userdata()), old_level_(ssh_get_log_level()) {
        ssh_set_log_callback(&LibraryReason::record);
        ssh_set_log_userdata(this);
        if (old_level_ < SSH_LOG_WARN) ssh_set_log_level(SSH_LOG_WARN);
    }
    ~LibraryReason() {
        ssh_set_log_level(old_level_);
        ssh_set_log_userdata(old_userdata_);
        ssh_set_log_callback(old_callback_);
    }
    LibraryReason(const LibraryReason&) = delete;
    LibraryReason& operator=(const LibraryReason&) = delete;

    const std::string& text() const { return text_; }

private:
    static void record(int priority, const char* function, const char* message, void* userdata) {
        if (priority > SSH_LOG_WARN || message == nullptr) return;
        std::string_view text = message;
        // Messages repeat the name of the function that logged them.
        if (function != nullptr && text.starts_with(function) && text.substr(std::strlen(function)).starts_with(": "))
            text.remove_prefix(std::strlen(function) + 2);
        static_cast<LibraryReason*>(userdata)->text_ = text;
    }

    ssh_logging_callback old_callback_;
    void* old_userdata_;
    int old_level_;
    std::string text_;
};

}  // namespace

std::expected<KeyPtr, ConnectError> decode_private(std::string_view text, std::optional<std::string_view> passphrase) {
    // The library would run every round the file asks for: a file asking
    // for too many is refused first.
    const auto trimmed = kelo_core::trim(text);
    if (const auto container = detail::read_openssh(trimmed))
        if (auto why = detail::refuse_costly_kdf(*container)) return std::unexpected(ConnectError::invalid_key(*why));
    if (auto why = detail::refuse_costly_pkcs8(trimmed)) return std::unexpected(ConnectError::invalid_key(*why));
    detail::Wiped<std::string> terminated{std::string(text)};
    PassphraseAsk ask{passphrase};
    LibraryReason reason;
    ssh_key raw = nullptr;
    const int rc = ssh_pki_import_privkey_base64(terminated.value.c_str(), nullptr, &PassphraseAsk::answer, &ask, &raw);
    KeyPtr key(raw);
    if (rc == SSH_OK && key) return key;
    // Encrypted: either no passphrase was given or the given one did not open it.
    if (ask.asked) return std::unexpected(ConnectError::needs_passphrase());
    return std::unexpected(
        ConnectError::invalid_key(reason.text().empty() ? "formato de llave no reconocido" : reason.text()));
}

}  // namespace kelo_ssh::keys
