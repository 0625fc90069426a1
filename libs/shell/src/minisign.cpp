/*
 * Parses minisign key and signature files and checks an open file against them with libsodium.
 * Both parsers undo the outer Base64, split the text into lines, decode the fixed-length binary
 * lines and cut them into fields. verify_minisign takes those results, reads the file through its
 * descriptor, and checks the file signature and then the global one. libsodium is initialised in
 * the parsers, so parsing comes before verification. Failures travel up as texts, to which each
 * parser adds its own prefix.
 */
#include "minisign.hpp"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace kelo_shell::detail {
namespace {

// The trailing space belongs to both prefixes, so a comment line without it is refused.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kReadBlock = 64 * 1024;

bool sodium_ready() {
    // sodium_init gives 0 on the first start and 1 when already started; just a negative result is
    // a failure. The static keeps the outcome, so a failed start is not retried.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Standard Base64; `ignore` lists characters skipped anywhere (line breaks of
// a wrapped text), everything else must decode.
std::expected<std::vector<std::uint8_t>, std::string> from_base64(std::string_view text, const char* ignore) {
    // Four characters decode to three bytes, and the extra 3 cover a remainder lost in the
    // division. For 56 characters this reserves 45 bytes, later cut to the 42 decoded.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // When given an end pointer, libsodium stops at the first foreign character and still reports
    // success. Comparing `end` with the end of the input is what rejects trailing characters.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), ignore, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::unexpected(std::string("not Base64"));
    out.resize(length);
    return out;
}

// A key or signature file given as Base64 of its text (which may be wrapped).
std::expected<std::string, std::string> file_text(std::string_view base64_file) {
    auto bytes = from_base64(base64_file, " \r\n");
    if (!bytes) return std::unexpected(bytes.error());
    return std::string(bytes->begin(), bytes->end());
}

// The lines of a key or signature file; a final line break is optional, and
// lines may end in CR LF.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\nb\n" gives two lines,
    // while an empty line in the middle counts as a line and so affects the callers' exact line
    // counts.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    return lines;
}

// A Base64 line holding exactly `size` bytes.
std::expected<std::vector<std::uint8_t>, std::string> binary_line(std::string_view line, std::size_t size) {
    // No characters are ignored here, so a space inside the line makes it invalid, unlike in the
    // outer Base64.
    auto bytes = from_base64(line, nullptr);
    if (!bytes || bytes->size() != size) return std::unexpected(std::string("a line has the wrong length or is not Base64"));
    return bytes;
}

// Hands the file's content, from offset 0, to `consume` block by block.
std::expected<void, std::string> read_blocks(int fd, const std::function<void(const std::uint8_t*, std::size_t)>& consume) {
    std::vector<std::uint8_t> block(kReadBlock);
    for (off_t offset = 0;;) {
        // pread takes an explicit offset, so the descriptor's own position neither matters nor
        // changes. An interrupted read is repeated at the same offset, and a short read just
        // advances by what arrived.
        const ssize_t n = pread(fd, block.data(), block.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(std::string("reading the downloaded file: ") + std::strerror(errno));
        if (n == 0) return {};
        consume(block.data(), static_cast<std::size_t>(n));
        offset += n;
    }
}

// What the file signature covers: the content itself, or its BLAKE2b-512 hash.
std::expected<std::vector<std::uint8_t>, std::string> signed_message(int fd, bool prehashed) {
    // The unhashed form needs the whole content in memory at once; the prehashed form holds one
    // block at a time, however large the file.
    std::vector<std::uint8_t> message;
    if (!prehashed) {
        auto read = read_blocks(fd, [&](const std::uint8_t* p, std::size_t n) { message.insert(message.end(), p, p + n); });
        if (!read) return std::unexpected(read.error());
        return message;
    }
    crypto_generichash_state state;
    // Unkeyed, with the largest output of 64 bytes, which is the 512-bit hash; the size here must
    // match the one given to the final call.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    auto read = read_blocks(fd, [&](const std::uint8_t* p, std::size_t n) { crypto_generichash_update(&state, p, n); });
    if (!read) return std::unexpected(read.error());
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, message.data(), message.size());
    return message;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view base64_file) {
    const auto invalid = [](const std::string& why) { return std::unexpected("invalid minisign public key: " + why); };
    if (!sodium_ready()) return invalid("the crypto library failed to start");
    auto text = file_text(base64_file);
    if (!text) return invalid(text.error());
    const auto lines = lines_of(*text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return invalid("expected a comment line and a key line");
    // The line holds 2 algorithm bytes, 8 of key id and 32 of key: 42 bytes, or 56 Base64
    // characters. The exact length check makes the fixed offsets below valid.
    auto key_line = binary_line(lines[1], 2 + 8 + 32);
    if (!key_line) return invalid(key_line.error());
    if ((*key_line)[0] != 'E' || (*key_line)[1] != 'd') return invalid("not an Ed25519 key");
    MinisignPublicKey key;
    std::copy_n(key_line->begin() + 2, 8, key.id.begin());
    std::copy_n(key_line->begin() + 10, 32, key.key.begin());
    return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view base64_file) {
    const auto invalid = [](const std::string& why) { return std::unexpected("malformed signature: " + why); };
    if (!sodium_ready()) return invalid("the crypto library failed to start");
    auto text = file_text(base64_file);
    if (!text) return invalid(text.error());
    const auto lines = lines_of(*text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return invalid("expected four lines: comment, signature, trusted comment, global signature");
    // The same layout with a 64-byte signature: 74 bytes, so the id starts at 2 and the signature
    // at 10.
    auto signature_line = binary_line(lines[1], 2 + 8 + 64);
    if (!signature_line) return invalid(signature_line.error());
    auto global_line = binary_line(lines[3], 64);
    if (!global_line) return invalid(global_line.error());

    MinisignSignature out;
    const auto& s = *signature_line;
    if (s[0] == 'E' && s[1] == 'd') out.prehashed = false;
    else if (s[0] == 'E' && s[1] == 'D') out.prehashed = true;
    else return invalid("unknown signature algorithm");
    std::copy_n(s.begin() + 2, 8, out.key_id.begin());
    std::copy_n(s.begin() + 10, 64, out.signature.begin());
    // The prefix is dropped because the global signature covers the comment's text without it;
    // lines_of has already removed a CR.
    out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    std::copy_n(global_line->begin(), 64, out.global_signature.begin());
    return out;
}

std::expected<void, std::string> verify_minisign(int fd, const MinisignSignature& signature, const MinisignPublicKey& key) {
    // The id is merely a label that gives a clearer error before the file is read; the signature
    // checks below decide.
    if (signature.key_id != key.id) return std::unexpected(std::string("signature made with another key than the configured one"));
    auto message = signed_message(fd, signature.prehashed);
    if (!message) return std::unexpected(message.error());
    if (crypto_sign_verify_detached(signature.signature.data(), message->data(), message->size(),
                                    key.key.data()) != 0)
        return std::unexpected(std::string("signature verification failed: the file does not match its signature"));

    // The second signed message is the 64 signature bytes followed directly by the comment, so a
    // 20-byte comment gives 84 bytes. This binds the comment to this file's signature, and a
    // comment moved from another signature fails.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
        return std::unexpected(std::string("signature verification failed: the trusted comment was altered"));
    return {};
}

}  // namespace kelo_shell::detail
