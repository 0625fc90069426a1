// The key-list commands on a real store and the test keyring, with keys made
// by ssh-keygen.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "command_fixture.hpp"
#include "kelo/core/clock.hpp"
#include "kelo/store/secrets.hpp"
#include "support/process.hpp"

namespace {

namespace secrets = kelo_store::secrets;
using secrets::SecretKind;
using kelo_ssh_test::read_file;
using kelo_ssh_test::run;
using kelo_ssh_test::write_file;
using nlohmann::json;

// "type base64" of a public line, without any comment.
std::string type_and_blob(const std::string& line) {
    auto first = line.find(' ');
    return line.substr(0, line.find_first_of(" \n", first + 1));
}

std::string keygen_fingerprint(const std::string& path) {
    auto out = run({"ssh-keygen", "-E", "sha256", "-lf", path}).output;
    auto first = out.find(' ');
    return out.substr(first + 1, out.find(' ', first + 1) - first - 1);
}

// One key file made by ssh-keygen, with what ssh-keygen says about it.
struct KeyFile {
    std::string path;
    std::string text;
    std::string public_line;  // from the .pub file, with its comment, no line feed
    std::string fingerprint;
};

class KeyCommands : public kelo_test::CommandFixture {
protected:
    static void SetUpTestSuite() {
        dir_keys_ = new kelo_test::TempDir("kelo-keyfiles");
        plain_ = new KeyFile(make("plain", "ed25519", "", "ana@laptop"));
        encrypted_ = new KeyFile(make("encrypted", "ed25519", "secreto", "enc@laptop"));
        pem_ = new KeyFile(make("pem", "rsa", "", "rsa@laptop", "PEM"));
    }
    static void TearDownTestSuite() {
        delete plain_;
        delete encrypted_;
        delete pem_;
        delete dir_keys_;
    }

    static KeyFile make(const std::string& name, const std::string& type, const std::string& passphrase,
                        const std::string& comment, const std::string& format = {}) {
        std::string path = dir_keys_->file(name);
        std::vector<std::string> argv{"ssh-keygen", "-q", "-t", type, "-N", passphrase, "-C", comment, "-f", path};
        if (type == "rsa") argv.insert(argv.end(), {"-b", "2048"});
        if (!format.empty()) argv.insert(argv.end(), {"-m", format});
        run(argv);
        std::string pub = read_file(path + ".pub");
        return {path, read_file(path), pub.substr(0, pub.find('\n')), keygen_fingerprint(path + ".pub")};
    }

    void SetUp() override {
        CommandFixture::SetUp();
        saved_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", saved_home_.c_str(), 1);
        CommandFixture::TearDown();
    }

    std::optional<std::string> secret(const json& key, SecretKind kind) {
        auto s = secrets::get(secrets::SecretOwner::Key{key["id"].get<std::string>()}, kind);
        EXPECT_TRUE(s) << s.error().full();
        return s ? *s : std::nullopt;
    }

    json import(const json& args) { return call_ok("key_import", args.dump()); }
    json import_err(const json& args) { return call_err("key_import", args.dump()); }

    static kelo_test::TempDir* dir_keys_;
    static KeyFile* plain_;
    static KeyFile* encrypted_;
    static KeyFile* pem_;
    std::string saved_home_;
};

kelo_test::TempDir* KeyCommands::dir_keys_ = nullptr;
KeyFile* KeyCommands::plain_ = nullptr;
KeyFile* KeyCommands::encrypted_ = nullptr;
KeyFile* KeyCommands::pem_ = nullptr;

TEST_F(KeyCommands, GenerateStoresAKeyWhosePrivatePartMatches) {
    std::int64_t before = kelo_core::now_ms();
    auto key = call_ok("key_generate", R"({"label":"  Mi Portátil  "})");
    ASSERT_TRUE(key.is_object());
    EXPECT_EQ(key["id"].get<std::string>().size(), 36u);
    EXPECT_EQ(key["label"], "Mi Portátil");
    EXPECT_EQ(key["kind"], "ssh-ed25519");
    EXPECT_EQ(key["hasPassphrase"], false);
    EXPECT_GE(key["createdAt"].get<std::int64_t>(), before);
    const std::string public_key = key["publicKey"];
    EXPECT_TRUE(std::regex_match(public_key, std::regex("ssh-ed25519 [A-Za-z0-9+/]{68} mi-portátil@kelo")))
        << public_key;
    EXPECT_TRUE(std::regex_match(key["fingerprint"].get<std::string>(), std::regex("SHA256:[A-Za-z0-9+/]{43}")));

    // OpenSSH reads the keyring's private key and derives the same public key
    // and fingerprint from it.
    auto pem = secret(key, SecretKind::PrivateKey);
    ASSERT_TRUE(pem);
    std::string file = (dir_ / "generated").string();
    write_file(file, *pem, 0600);
    auto derived = run({"ssh-keygen", "-y", "-f", file});
    ASSERT_EQ(derived.status, 0) << derived.output;
    EXPECT_EQ(type_and_blob(derived.output), type_and_blob(public_key));
    write_file(file + ".pub", derived.output);
    EXPECT_EQ(keygen_fingerprint(file + ".pub"), key["fingerprint"]);
    EXPECT_EQ(secret(key, SecretKind::Passphrase), std::nullopt);

    EXPECT_EQ(call_ok("keys_list"), json::array({key}));
    auto other = call_ok("key_generate", R"({"label":"Mi Portátil"})");
    EXPECT_NE(other["publicKey"], key["publicKey"]);
    EXPECT_NE(other["id"], key["id"]);
}

TEST_F(KeyCommands, GeneratedCommentAndLabel) {
    struct Case {
        const char* label;
        const char* stored;
        const char* comment;
    };
    const Case cases[] = {
        {"a   b", "a   b", " a---b@kelo"},
        {"\u00a0Dev\u2003Box\t", "Dev\u2003Box", " dev-box@kelo"},
        {"ÑANDÚ Ω", "ÑANDÚ Ω", " ñandú-ω@kelo"},
        {"   ", "ssh-ed25519", " @kelo"},
        {"", "ssh-ed25519", " @kelo"},
    };
    for (const auto& c : cases) {
        auto key = call_ok("key_generate", json{{"label", c.label}}.dump());
        EXPECT_EQ(key["label"], c.stored) << c.label;
        EXPECT_TRUE(key["publicKey"].get<std::string>().ends_with(c.comment)) << key["publicKey"];
    }
}

TEST_F(KeyCommands, ImportFromPastedTextOrFile) {
    // Pasted with blanks around it; the keyring keeps the trimmed text.
    auto pasted = import({{"label", " Trabajo "}, {"privateKey", "\n  " + plain_->text + "\n\n"}});
    EXPECT_EQ(pasted["label"], "Trabajo");
    EXPECT_EQ(pasted["kind"], "ssh-ed25519");
    EXPECT_EQ(pasted["publicKey"], plain_->public_line);
    EXPECT_EQ(pasted["fingerprint"], plain_->fingerprint);
    EXPECT_EQ(pasted["hasPassphrase"], false);
    EXPECT_EQ(secret(pasted, SecretKind::PrivateKey), plain_->text);
    EXPECT_EQ(secret(pasted, SecretKind::Passphrase), std::nullopt);

    // A blank text falls back to the path; "~/" is the home folder.
    std::filesystem::create_directories(dir_ / "keys");
    write_file((dir_ / "keys" / "id").string(), plain_->text, 0600);
    auto from_file = import({{"label", ""}, {"privateKey", " \n\t"}, {"path", "~/keys/id"}});
    EXPECT_EQ(from_file["label"], "ssh-ed25519");
    EXPECT_EQ(from_file["fingerprint"], plain_->fingerprint);
    EXPECT_NE(from_file["id"], pasted["id"]);

    // Usable text wins over a path, even a broken one.
    auto text_wins = import({{"label", "t"}, {"privateKey", pem_->text}, {"path", "~/missing"}});
    EXPECT_EQ(text_wins["kind"], "ssh-rsa");
    EXPECT_EQ(call_ok("keys_list").size(), 3u);
}

TEST_F(KeyCommands, ImportFailures) {
    write_file((dir_ / "latin1").string(), "clave\xf1", 0600);
    write_file((dir_ / "id").string(), plain_->text, 0600);
    // Files the window must never wait on or read whole: a FIFO with no
    // writer, a device without end, a file past the size bound.
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    write_file((dir_ / "huge").string(), "", 0600);
    std::filesystem::resize_file(dir_ / "huge", 17 * 1024 * 1024);
    struct Case {
        json args;
        const char* code;
        std::string message;
    };
    const Case cases[] = {
        {{{"label", "x"}}, "invalid", "Pega la llave privada o elige un archivo"},
        {{{"label", "x"}, {"privateKey", "  \n"}}, "invalid", "Pega la llave privada o elige un archivo"},
        {{{"label", "x"}, {"path", "~/missing"}}, "invalid_key", "No se pudo leer ~/missing: No such file or directory"},
        {{{"label", "x"}, {"path", dir_.path().string()}},
         "invalid_key",
         "No se pudo leer " + dir_.path().string() + ": Is a directory"},
        {{{"label", "x"}, {"path", "~/latin1"}},
         "invalid_key",
         "No se pudo leer ~/latin1: stream did not contain valid UTF-8"},
        {{{"label", "x"}, {"path", "~/fifo"}}, "invalid_key", "No se pudo leer ~/fifo: not a regular file"},
        {{{"label", "x"}, {"path", "/dev/zero"}}, "invalid_key", "No se pudo leer /dev/zero: not a regular file"},
        {{{"label", "x"}, {"path", "~/huge"}}, "invalid_key", "No se pudo leer ~/huge: larger than 16 MiB"},
        // Cut at the NUL, the path would name the readable key "~/id".
        {{{"label", "x"}, {"path", std::string("~/id\0x", 6)}},
         "invalid_key",
         std::string("No se pudo leer ~/id") + '\0' + "x: the path contains a NUL character"},
        {{{"label", "x"}, {"privateKey", encrypted_->text}, {"passphrase", "otra"}},
         "needs_passphrase",
         "la llave privada necesita passphrase"},
    };
    for (const auto& c : cases) {
        auto err = import_err(c.args);
        EXPECT_EQ(err, json({{"code", c.code}, {"message", c.message}})) << c.args;
    }
    for (const char* garbage : {"hola", "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----"}) {
        auto err = import_err({{"label", "x"}, {"privateKey", garbage}});
        EXPECT_EQ(err["code"], "invalid_key");
        EXPECT_TRUE(err["message"].get<std::string>().starts_with("llave privada inválida: ")) << err;
    }
    EXPECT_EQ(call_ok("keys_list"), json::array());
}

TEST_F(KeyCommands, ImportPassphrases) {
    // Encrypted, no passphrase (absent or empty): described from its public
    // part, no passphrase kept; the right one is kept.
    for (const json& passphrase : {json(nullptr), json("")}) {
        auto key = import({{"label", "e"}, {"privateKey", encrypted_->text}, {"passphrase", passphrase}});
        EXPECT_EQ(key["hasPassphrase"], true);
        EXPECT_EQ(type_and_blob(key["publicKey"]), type_and_blob(encrypted_->public_line));
        EXPECT_EQ(key["fingerprint"], encrypted_->fingerprint);
        EXPECT_EQ(secret(key, SecretKind::Passphrase), std::nullopt);
    }
    auto right = import({{"label", "e"}, {"privateKey", encrypted_->text}, {"passphrase", "secreto"}});
    EXPECT_EQ(right["hasPassphrase"], true);
    EXPECT_EQ(secret(right, SecretKind::Passphrase), "secreto");
    EXPECT_EQ(secret(right, SecretKind::PrivateKey), encrypted_->text);

    // A passphrase for a plain key is kept; the flag follows the key's form.
    auto plain = import({{"label", "p"}, {"privateKey", plain_->text}, {"passphrase", "sobra"}});
    EXPECT_EQ(plain["hasPassphrase"], false);
    EXPECT_EQ(secret(plain, SecretKind::Passphrase), "sobra");
    auto pem_with = import({{"label", "r"}, {"privateKey", pem_->text}, {"passphrase", "sobra"}});
    EXPECT_EQ(pem_with["hasPassphrase"], true);
    EXPECT_EQ(pem_with["fingerprint"], pem_->fingerprint);
    auto pem_without = import({{"label", "r"}, {"privateKey", pem_->text}});
    EXPECT_EQ(pem_without["hasPassphrase"], false);
}

TEST_F(KeyCommands, Rename) {
    auto key = call_ok("key_generate", R"({"label":"viejo"})");
    std::string id = key["id"];
    auto renamed = call_ok("key_rename", json{{"id", id}, {"label", " x "}}.dump());
    auto expected = key;
    expected["label"] = "x";
    EXPECT_EQ(renamed, expected);
    EXPECT_EQ(call_ok("keys_list"), json::array({expected}));

    for (const char* blank : {"", " \t\u00a0"}) {
        EXPECT_EQ(call_err("key_rename", json{{"id", id}, {"label", blank}}.dump()),
                  json::parse(R"({"code":"invalid","message":"El nombre no puede quedar vacío"})"));
    }
    EXPECT_EQ(call_ok("keys_list")[0]["label"], "x");

    // A missing key is reported before the label is looked at.
    for (const char* label : {"nuevo", ""}) {
        EXPECT_EQ(call_err("key_rename", json{{"id", "gone"}, {"label", label}}.dump()),
                  json::parse(R"({"code":"not_found","message":"La llave ya no existe"})"));
    }
}

TEST_F(KeyCommands, DeleteRefusedWhileHostsUseTheKey) {
    auto key = import({{"label", "k"}, {"privateKey", encrypted_->text}, {"passphrase", "secreto"}});
    std::string id = key["id"];
    auto save_host = [&](const std::string& label, const std::string& group, const json& auth) {
        return call_ok("host_save", json{{"input",
                                          {{"label", label},
                                           {"hostname", label + ".example"},
                                           {"port", 22},
                                           {"username", "u"},
                                           {"auth", auth},
                                           {"group", group}}}}
                                        .dump());
    };
    auto web = save_host("web", "a", {{"kind", "key"}, {"keyId", id}});
    auto db = save_host("db", "b", {{"kind", "key"}, {"keyId", id}});
    // Neither a key file, another key, a password nor the agent counts.
    std::filesystem::create_directories(dir_ / ".ssh");
    save_host("file", "c", {{"kind", "key"}, {"path", "~/.ssh/" + id}});
    save_host("pw", "d", {{"kind", "password"}});
    save_host("agent", "e", {{"kind", "agent"}});

    EXPECT_EQ(call_err("key_delete", json{{"id", id}}.dump()),
              json({{"code", "in_use"},
                    {"message", "La usan estos hosts: web, db. Cámbiales la llave antes de borrarla."}}));
    EXPECT_EQ(call_ok("keys_list").size(), 1u);
    EXPECT_EQ(secret(key, SecretKind::PrivateKey), encrypted_->text);

    for (auto host : {web, db}) {
        host["auth"] = {{"kind", "password"}};
        call_ok("host_save", json{{"input", host}}.dump());
    }
    EXPECT_EQ(call_ok("key_delete", json{{"id", id}}.dump()), nullptr);
    EXPECT_EQ(call_ok("keys_list"), json::array());
    EXPECT_EQ(secret(key, SecretKind::PrivateKey), std::nullopt);
    EXPECT_EQ(secret(key, SecretKind::Passphrase), std::nullopt);

    // Nothing to delete is no failure.
    EXPECT_EQ(call_ok("key_delete", R"({"id":"never-was"})"), nullptr);
}

}  // namespace
