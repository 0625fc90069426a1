#include "keys_pkcs8_cost.hpp"

#include <sodium.h>

#include <algorithm>
#include <span>
#include <vector>

namespace kelo_ssh::keys::detail {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ENCRYPTED PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END ENCRYPTED PRIVATE KEY-----";
// 1.2.840.113549.1.5.13 (PBES2) and 1.2.840.113549.1.5.12 (PBKDF2), as DER contents.
constexpr std::uint8_t kPbes2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0d};
constexpr std::uint8_t kPbkdf2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0c};

constexpr std::uint8_t kSequence = 0x30, kOid = 0x06, kInteger = 0x02;

// One DER element after another, bounds-checked.
class DerReader {
public:
    explicit DerReader(std::span<const std::uint8_t> data) : data_(data) {}

    // The next element's contents when its tag is `tag`.
    bool next(std::uint8_t tag, std::span<const std::uint8_t>& contents) {
        if (data_.size() - pos_ < 2 || data_[pos_] != tag) return false;
        std::size_t len = data_[pos_ + 1];
        pos_ += 2;
        if (len & 0x80) {
            const std::size_t bytes = len & 0x7f;
            if (bytes == 0 || bytes > 4 || data_.size() - pos_ < bytes) return false;
            len = 0;
            for (std::size_t i = 0; i < bytes; ++i) len = len << 8 | data_[pos_++];
        }
        if (data_.size() - pos_ < len) return false;
        contents = data_.subspan(pos_, len);
        pos_ += len;
        return true;
    }
    // Skips the next element whatever its tag (a salt may be of several kinds).
    bool skip() {
        if (data_.size() - pos_ < 1) return false;
        std::span<const std::uint8_t> ignored;
        return next(data_[pos_], ignored);
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// An unsigned INTEGER's value; anything past 64 bits saturates.
std::uint64_t unsigned_value(std::span<const std::uint8_t> contents) {
    std::uint64_t v = 0;
    for (std::uint8_t b : contents) {
        if (v >> 56) return UINT64_MAX;
        v = v << 8 | b;
    }
    return v;
}

// The iteration count of an EncryptedPrivateKeyInfo (RFC 5958), PBES2 with
// PBKDF2 or a PBES1 / PKCS#12 scheme; nothing for other schemes (scrypt
// bounds its own cost by memory).
std::optional<std::uint64_t> iterations(std::span<const std::uint8_t> der) {
    std::span<const std::uint8_t> info, algorithm, oid, params, kdf, kdf_oid, kdf_params, count;
    DerReader top(der);
    if (!top.next(kSequence, info)) return std::nullopt;
    DerReader in_info(info);
    if (!in_info.next(kSequence, algorithm)) return std::nullopt;
    DerReader in_algorithm(algorithm);
    if (!in_algorithm.next(kOid, oid) || !in_algorithm.next(kSequence, params)) return std::nullopt;
    DerReader in_params(params);
    if (same(oid, kPbes2)) {
        // PBES2-params: the key derivation's algorithm, then the cipher's.
        if (!in_params.next(kSequence, kdf)) return std::nullopt;
        DerReader in_kdf(kdf);
        if (!in_kdf.next(kOid, kdf_oid) || !same(kdf_oid, kPbkdf2) || !in_kdf.next(kSequence, kdf_params))
            return std::nullopt;
        in_params = DerReader(kdf_params);
    }
    // PBKDF2-params and PBEParameter alike: the salt, then the count.
    if (!in_params.skip() || !in_params.next(kInteger, count)) return std::nullopt;
    return unsigned_value(count);
}

}  // namespace

std::optional<std::string> refuse_costly_pkcs8(std::string_view text) {
    if (!text.starts_with(kBegin) || !text.ends_with(kEnd) || text.size() < kBegin.size() + kEnd.size())
        return std::nullopt;
    const auto body = text.substr(kBegin.size(), text.size() - kBegin.size() - kEnd.size());
    std::vector<std::uint8_t> der(body.size() / 4 * 3 + 3);
    std::size_t len = 0;
    if (sodium_base642bin(der.data(), der.size(), body.data(), body.size(), " \t\r\n", &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    der.resize(len);
    const auto count = iterations(der);
    if (!count || *count <= max_pbkdf2_iterations) return std::nullopt;
    return "pide " + std::to_string(*count) + " iteraciones de PBKDF2 para descifrarse y Kelo acepta hasta " +
           std::to_string(max_pbkdf2_iterations) + " (OpenSSL usa 2048); vuelve a cifrarla con ssh-keygen -p";
}

}  // namespace kelo_ssh::keys::detail
