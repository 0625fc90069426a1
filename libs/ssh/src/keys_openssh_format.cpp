#include "keys_openssh_format.hpp"

#include "keys_wiped.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace kelo_ssh::keys::detail {
namespace {

constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----";
// The magic includes its terminating NUL.
constexpr std::string_view kMagic{"openssh-key-v1", sizeof "openssh-key-v1"};
constexpr std::string_view kEd25519 = "ssh-ed25519";
// OpenSSH wraps the base64 body at 70 columns.
constexpr std::size_t kLineWidth = 70;
// An unencrypted private section is padded to the block size of cipher "none".
constexpr std::size_t kBlockSize = 8;

// Bounds-checked reader of SSH wire data (RFC 4251 section 5).
class WireReader {
public:
    explicit WireReader(std::span<const std::uint8_t> data) : data_(data) {}

    bool u32(std::uint32_t& out) {
        if (data_.size() - pos_ < 4) return false;
        out = std::uint32_t{data_[pos_]} << 24 | std::uint32_t{data_[pos_ + 1]} << 16 |
              std::uint32_t{data_[pos_ + 2]} << 8 | std::uint32_t{data_[pos_ + 3]};
        pos_ += 4;
        return true;
    }
    bool byte() {
        if (pos_ == data_.size()) return false;
        ++pos_;
        return true;
    }
    bool string(std::span<const std::uint8_t>& out) {
        std::uint32_t len = 0;
        if (!u32(len) || data_.size() - pos_ < len) return false;
        out = data_.subspan(pos_, len);
        pos_ += len;
        return true;
    }
    bool text(std::string& out) {
        std::span<const std::uint8_t> bytes;
        if (!string(bytes)) return false;
        out.assign(bytes.begin(), bytes.end());
        return true;
    }
    bool literal(std::string_view expected) {
        if (data_.size() - pos_ < expected.size() ||
            std::memcmp(data_.data() + pos_, expected.data(), expected.size()) != 0)
            return false;
        pos_ += expected.size();
        return true;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_string(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    put_u32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}
void put_string(std::vector<std::uint8_t>& out, std::string_view text) {
    put_string(out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The private fields that follow the key type name in an unencrypted private
// section, per type: 's' a string or mpint, 'b' one byte. Types not listed
// are still described, without their comment.
std::string_view private_fields(std::string_view type) {
    struct Entry {
        std::string_view type, fields;
    };
    static constexpr Entry kTable[] = {
        {"ssh-ed25519", "ss"},                        // public key, seed || public key
        {"ssh-rsa", "ssssss"},                        // n, e, d, iqmp, p, q
        {"ecdsa-sha2-nistp256", "sss"},               // curve, point, scalar
        {"ecdsa-sha2-nistp384", "sss"},
        {"ecdsa-sha2-nistp521", "sss"},
        {"ssh-dss", "sssss"},                         // p, q, g, y, x
        {"sk-ssh-ed25519@openssh.com", "ssbss"},      // key, application, flags, handle, reserved
        {"sk-ecdsa-sha2-nistp256@openssh.com", "sssbss"},
    };
    for (const auto& e : kTable)
        if (e.type == type) return e.fields;
    return {};
}

std::string read_comment(std::span<const std::uint8_t> private_section) {
    WireReader r(private_section);
    std::uint32_t check1 = 0, check2 = 0;
    std::string type;
    if (!r.u32(check1) || !r.u32(check2) || !r.text(type)) return {};
    const auto fields = private_fields(type);
    if (fields.empty()) return {};
    std::span<const std::uint8_t> skipped;
    for (char f : fields)
        if (!(f == 'b' ? r.byte() : r.string(skipped))) return {};
    std::string comment;
    return r.text(comment) ? comment : std::string();
}

}  // namespace

std::optional<OpensshContainer> read_openssh(std::string_view text) {
    if (!text.starts_with(kBegin) || !text.ends_with(kEnd) || text.size() < kBegin.size() + kEnd.size()) return {};
    const auto body = text.substr(kBegin.size(), text.size() - kBegin.size() - kEnd.size());
    Wiped<std::vector<std::uint8_t>> blob{std::vector<std::uint8_t>(body.size() / 4 * 3 + 3)};
    std::size_t len = 0;
    if (sodium_base642bin(blob.value.data(), blob.value.size(), body.data(), body.size(), " \t\r\n", &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};

    WireReader r(std::span(blob.value).first(len));
    OpensshContainer out;
    std::span<const std::uint8_t> kdf_options, public_blob, private_section;
    std::uint32_t count = 0;
    if (!r.literal(kMagic) || !r.text(out.cipher) || !r.text(out.kdf) || !r.string(kdf_options) || !r.u32(count) ||
        count != 1 || !r.string(public_blob) || public_blob.empty() || !r.string(private_section))
        return {};
    if (out.kdf == "bcrypt") {
        // Options: the salt, then the rounds.
        WireReader options(kdf_options);
        std::span<const std::uint8_t> salt;
        if (!options.string(salt) || !options.u32(out.kdf_rounds)) return {};
    }
    out.public_blob.assign(public_blob.begin(), public_blob.end());
    if (!out.encrypted()) out.comment = read_comment(private_section);
    return out;
}

std::optional<std::string> refuse_costly_kdf(const OpensshContainer& container) {
    if (!container.encrypted() || container.kdf_rounds <= max_kdf_rounds) return std::nullopt;
    return "pide " + std::to_string(container.kdf_rounds) + " rondas de bcrypt para descifrarse y Kelo acepta hasta " +
           std::to_string(max_kdf_rounds) + " (ssh-keygen usa 16); vuelve a cifrarla con ssh-keygen -p -a 100";
}

std::vector<std::uint8_t> ed25519_public_blob(std::span<const std::uint8_t, 32> public_key) {
    std::vector<std::uint8_t> blob;
    put_string(blob, kEd25519);
    put_string(blob, public_key);
    return blob;
}

std::string write_openssh_ed25519(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t, 32> seed,
                                  std::string_view comment, std::uint32_t check) {
    // Every buffer that holds the secret is sized up front, so that no
    // reallocation leaves a copy behind, and wiped before it is released.
    const auto public_blob = ed25519_public_blob(public_key);
    Wiped<std::vector<std::uint8_t>> wiped_secret;
    auto& secret = wiped_secret.value;
    secret.reserve(2 * 4 + (4 + kEd25519.size()) + (4 + 32) + (4 + 64) + (4 + comment.size()) + kBlockSize);
    put_u32(secret, check);
    put_u32(secret, check);
    put_string(secret, kEd25519);
    put_string(secret, public_key);
    put_u32(secret, 64);  // the secret key as NaCl stores it: seed || public key
    secret.insert(secret.end(), seed.begin(), seed.end());
    secret.insert(secret.end(), public_key.begin(), public_key.end());
    put_string(secret, comment);
    for (std::uint8_t pad = 1; secret.size() % kBlockSize != 0; ++pad) secret.push_back(pad);

    Wiped<std::vector<std::uint8_t>> wiped_blob;
    auto& blob = wiped_blob.value;
    blob.reserve(kMagic.size() + 2 * (4 + 4) + 4 + 4 + (4 + public_blob.size()) + (4 + secret.size()));
    blob.insert(blob.end(), kMagic.begin(), kMagic.end());
    put_string(blob, "none");  // cipher
    put_string(blob, "none");  // key derivation
    put_string(blob, "");      // key derivation options
    put_u32(blob, 1);          // number of keys
    put_string(blob, public_blob);
    put_string(blob, secret);

    Wiped<std::string> body{base64(blob)};
    std::string pem;
    pem.reserve(kBegin.size() + kEnd.size() + body.value.size() + body.value.size() / kLineWidth + 4);
    pem.append(kBegin).push_back('\n');
    for (std::size_t i = 0; i < body.value.size(); i += kLineWidth) pem.append(body.value, i, kLineWidth).push_back('\n');
    pem.append(kEnd).push_back('\n');
    return pem;
}

std::string base64(std::span<const std::uint8_t> bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

}  // namespace kelo_ssh::keys::detail
