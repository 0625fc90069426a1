#pragma once
// Private keys made by ssh-keygen in a temporary folder, once per test
// program, with what ssh-keygen says about each.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelo_ssh_test {

struct CommandResult {
    int status = -1;
    std::string out;  // standard output, trailing line feeds removed
};
CommandResult run(const std::string& command);

std::string read_file(const std::filesystem::path& path);
// Written with mode 0600, as OpenSSH insists for private keys.
void write_private_file(const std::filesystem::path& path, const std::string& text);

inline constexpr const char* kPassphrase = "secreto-1";
inline constexpr const char* kWrongPassphrase = "otra-cosa";

struct KeyFixture {
    std::string name;         // e.g. "ecdsa-pkcs8-enc"
    std::string text;         // the private key file
    bool encrypted = false;
    bool openssh_form = false;
    std::string comment;
    std::string public_line;  // the .pub line without its comment
    std::string fingerprint;  // "SHA256:..." as ssh-keygen -lf prints it
};

// Ed25519 (OpenSSH form only: ssh-keygen writes no PEM Ed25519), ECDSA and
// RSA in OpenSSH, PEM and PKCS#8 forms, each plain and encrypted.
const std::vector<KeyFixture>& key_fixtures();
const KeyFixture& fixture(const std::string& name);

// The binary container of an armoured OpenSSH private key, and back.
std::vector<unsigned char> openssh_blob(const std::string& text);
std::string openssh_text(const std::vector<unsigned char>& blob);
// Where the private section's first check number starts in a container.
std::size_t openssh_check_offset(const std::vector<unsigned char>& blob);

// Where the bcrypt rounds (a big-endian u32 in the kdf options) start in an
// encrypted container.
std::size_t openssh_rounds_offset(const std::vector<unsigned char>& blob);

// "type base64" of a public line, without the comment.
std::string without_comment(const std::string& line);

}  // namespace kelo_ssh_test
