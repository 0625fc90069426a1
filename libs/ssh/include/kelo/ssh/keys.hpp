#pragma once
// The private-key codec: decoding keys for sign-in, describing pasted or
// imported keys for the key list, and making new Ed25519 keys.
//
// Every call is synchronous and keeps no state; a passphrase is used for the
// call only.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kelo/ssh/connect_error.hpp"
#include "kelo/ssh/handles.hpp"

namespace kelo_ssh::keys {

// The description of a private key.
struct KeyInfo {
    std::string pem;          // the text to keep: the normalised input, or a generated key's OpenSSH text
    std::string public_key;   // "<algorithm> <base64 blob>[ <comment>]"
    std::string fingerprint;  // "SHA256:<base64 digest without padding>"
    std::string key_type;     // e.g. "ssh-ed25519"
    bool has_passphrase = false;
};

// Decodes a private key in OpenSSH or PEM form (PKCS#1, SEC1, PKCS#8), encrypted
// ones with the passphrase. An encrypted key without a passphrase, or with a
// wrong one, gives NeedsPassphrase; anything else unreadable gives InvalidKey
// with the library's reason.
std::expected<KeyPtr, ConnectError> decode_private(std::string_view text, std::optional<std::string_view> passphrase);

// Trims the text, ends it with one line feed and describes it. An OpenSSH key
// is described from its public section, so an encrypted one needs no
// passphrase (a given one is checked); a PEM key must decode.
std::expected<KeyInfo, ConnectError> inspect_private(std::string_view text, std::optional<std::string_view> passphrase);

// A new unencrypted Ed25519 key from 32 bytes of system entropy, written in
// OpenSSH form with the comment.
std::expected<KeyInfo, ConnectError> generate_ed25519(std::string_view comment);

// The one-line OpenSSH form of a key's public part, with " <comment>" when the
// comment is not empty.
std::expected<std::string, ConnectError> public_line(ssh_key key, std::string_view comment);
// The SHA-256 fingerprint as OpenSSH prints it ("SHA256:..." without padding).
std::expected<std::string, ConnectError> fingerprint(ssh_key key);

}  // namespace kelo_ssh::keys
