#include "key_fixtures.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kelo/test/temp_dir.hpp"

namespace kelo_ssh_test {

CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) result.out.append(buf, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
    return result;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_private_file(const std::filesystem::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path.string());
}

std::string without_comment(const std::string& line) {
    const auto first = line.find(' ');
    const auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    return line.substr(0, second);
}

namespace {

constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----\n";

}  // namespace

std::vector<unsigned char> openssh_blob(const std::string& text) {
    const auto body = std::string_view(text).substr(kBegin.size(), text.size() - kBegin.size() - kEnd.size());
    std::vector<unsigned char> blob(body.size());
    std::size_t len = 0;
    if (sodium_base642bin(blob.data(), blob.size(), body.data(), body.size(), "\n", &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("not an armoured OpenSSH key");
    blob.resize(len);
    return blob;
}

std::string openssh_text(const std::vector<unsigned char>& blob) {
    std::string body(sodium_base64_ENCODED_LEN(blob.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(body.data(), body.size(), blob.data(), blob.size(), sodium_base64_VARIANT_ORIGINAL);
    body.resize(body.size() - 1);
    std::string text(kBegin);
    for (std::size_t i = 0; i < body.size(); i += 70) text.append(body, i, 70).append("\n");
    return text.append(kEnd);
}

namespace {

// The position after the length-prefixed string of an openssh-key-v1 blob at `pos`.
std::size_t past_string(const std::vector<unsigned char>& blob, std::size_t pos) {
    const std::size_t len = std::size_t{blob.at(pos)} << 24 | std::size_t{blob.at(pos + 1)} << 16 |
                            std::size_t{blob.at(pos + 2)} << 8 | blob.at(pos + 3);
    return pos + 4 + len;
}

}  // namespace

std::size_t openssh_rounds_offset(const std::vector<unsigned char>& blob) {
    // magic, cipher and kdf names, then the kdf options: their length, the salt, the rounds
    std::size_t pos = sizeof "openssh-key-v1";
    auto skip_string = [&] { pos = past_string(blob, pos); };
    skip_string();
    skip_string();
    pos += 4;
    skip_string();  // salt
    return pos;
}

std::size_t openssh_check_offset(const std::vector<unsigned char>& blob) {
    // magic, cipher and kdf names ("none" or "aes256-ctr"/"bcrypt"), kdf options, key count
    std::size_t pos = sizeof "openssh-key-v1";
    auto skip_string = [&] { pos = past_string(blob, pos); };
    skip_string();
    skip_string();
    skip_string();
    pos += 4;
    skip_string();  // public key
    return pos + 4; // past the private section's length
}

namespace {

KeyFixture make(const kelo_test::TempDir& dir, const std::string& type, const std::string& form, bool encrypted) {
    KeyFixture f;
    f.name = type + "-" + form + (encrypted ? "-enc" : "");
    f.encrypted = encrypted;
    f.openssh_form = form == "openssh";
    f.comment = "prueba-" + f.name;
    const auto path = dir.path() / f.name;
    std::string command = "ssh-keygen -q -t " + type + (type == "rsa" ? " -b 2048" : "") + " -C '" + f.comment +
                          "' -N '" + (encrypted ? kPassphrase : "") + "' -f '" + path.string() + "'";
    if (form == "pem") command += " -m PEM";
    if (form == "pkcs8") command += " -m PKCS8";
    if (run(command + " </dev/null").status != 0) throw std::runtime_error("ssh-keygen failed: " + command);
    f.text = read_file(path);
    f.public_line = without_comment(read_file(path.string() + ".pub"));
    // "256 SHA256:... comment (ED25519)"
    const auto listing = run("ssh-keygen -E sha256 -lf '" + path.string() + ".pub'").out;
    const auto start = listing.find(' ') + 1;
    f.fingerprint = listing.substr(start, listing.find(' ', start) - start);
    return f;
}

}  // namespace

const std::vector<KeyFixture>& key_fixtures() {
    static const std::vector<KeyFixture> fixtures = [] {
        kelo_test::TempDir dir("kelo-keys");
        std::vector<KeyFixture> all;
        for (bool encrypted : {false, true}) {
            all.push_back(make(dir, "ed25519", "openssh", encrypted));
            for (const char* type : {"ecdsa", "rsa"})
                for (const char* form : {"openssh", "pem", "pkcs8"}) all.push_back(make(dir, type, form, encrypted));
        }
        return all;
    }();
    return fixtures;
}

const KeyFixture& fixture(const std::string& name) {
    for (const auto& f : key_fixtures())
        if (f.name == name) return f;
    throw std::out_of_range("no key fixture " + name);
}

}  // namespace kelo_ssh_test
