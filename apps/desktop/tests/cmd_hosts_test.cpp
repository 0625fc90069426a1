// Host and known-host commands on a real store and the test keyring.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "command_fixture.hpp"
#include "kelo/store/secrets.hpp"

namespace {

namespace secrets = kelo_store::secrets;
using nlohmann::json;

std::string host_input(const std::string& fields) {
    return R"({"input":{"label":"web","hostname":"web.example","port":22,"username":"me","auth":{"kind":"password"})" +
           (fields.empty() ? "" : "," + fields) + "}}";
}

class HostCommands : public kelo_test::CommandFixture {
protected:
    std::optional<std::string> secret(const std::string& id, secrets::SecretKind kind) {
        auto s = secrets::get(secrets::SecretOwner::Host{id}, kind);
        EXPECT_TRUE(s) << s.error().full();
        return s ? *s : std::nullopt;
    }
};

TEST_F(HostCommands, SaveValidation) {
    struct Case {
        std::string input;
        const char* message;
    };
    const Case cases[] = {
        {R"({"input":{"label":"","hostname":"  ","port":22,"username":"","auth":{"kind":"password"}}})",
         "Falta la dirección del host"},
        {R"({"input":{"label":"","hostname":"h","port":22,"username":" \t","auth":{"kind":"password"}}})",
         "Falta el usuario"},
        {R"({"input":{"label":"","hostname":"h","port":0,"username":"u","auth":{"kind":"password"}}})",
         "Puerto inválido"},
        {R"({"input":{"label":"","hostname":"h","port":22,"username":"u","auth":{"kind":"key"}}})",
         "Elige una llave del Keychain, indica la ruta o pega la llave privada"},
        {R"({"input":{"label":"","hostname":"h","port":22,"username":"u","auth":{"kind":"key","path":"  "}}})",
         "Elige una llave del Keychain, indica la ruta o pega la llave privada"},
        {R"({"input":{"label":"","hostname":"h","port":22,"username":"u","auth":{"kind":"key","keyId":"gone","path":"~/.ssh/id"}}})",
         "La llave elegida ya no existe en el Keychain"},
        // A NUL would cut the name short where the resolver and the SSH library read it.
        {R"({"input":{"label":"","hostname":"good\u0000.evil","port":22,"username":"u","auth":{"kind":"agent"}}})",
         "La dirección del host no puede contener el carácter NUL"},
        {R"({"input":{"label":"","hostname":"h","port":22,"username":"root\u0000x","auth":{"kind":"agent"}}})",
         "El usuario no puede contener el carácter NUL"},
    };
    for (const auto& c : cases) {
        auto err = call_err("host_save", c.input);
        EXPECT_EQ(err["code"], "invalid") << c.input;
        EXPECT_EQ(err["message"], c.message) << c.input;
    }
    EXPECT_EQ(call_ok("hosts_list"), json::array());
}

TEST_F(HostCommands, SaveTrimsAndKeepsOsOnlyForTheSameName) {
    auto h = call_ok("host_save", R"({"input":{"label":"   ","hostname":"  db.example ","port":2222,"username":" ana ",)"
                                  R"("auth":{"kind":"key","path":" ~/.ssh/id "},"group":"   "}})");
    EXPECT_EQ(h["label"], "db.example");
    EXPECT_EQ(h["hostname"], "db.example");
    EXPECT_EQ(h["username"], "ana");
    EXPECT_EQ(h["auth"]["path"], " ~/.ssh/id ");
    EXPECT_EQ(h["group"], nullptr);
    std::string id = h["id"];
    ASSERT_TRUE(state_->store->set_host_os(id, "debian"));

    auto same = call_ok("host_save", R"({"input":{"id":")" + id +
                                         R"(","label":"db","hostname":" db.example  ","port":2222,"username":"ana","auth":{"kind":"agent"},"group":" prod "}})");
    EXPECT_EQ(same["id"], id);
    EXPECT_EQ(same["os"], "debian");
    EXPECT_EQ(same["group"], "prod");
    EXPECT_EQ(same["createdAt"], h["createdAt"]);

    auto renamed = call_ok("host_save", R"({"input":{"id":")" + id +
                                            R"(","label":"db","hostname":"db2.example","port":2222,"username":"ana","auth":{"kind":"agent"}}})");
    EXPECT_EQ(renamed["os"], nullptr);

    auto fresh = call_ok("host_save", host_input(R"("id":"no-such-host")"));
    EXPECT_NE(fresh["id"], "no-such-host");
    EXPECT_EQ(fresh["id"].get<std::string>().size(), 36u);
    EXPECT_EQ(call_ok("hosts_list").size(), 2u);
}

TEST_F(HostCommands, SecretFieldsAndFlags) {
    auto h = call_ok("host_save", host_input(R"("password":" p w ","passphrase":"pp")"));
    std::string id = h["id"];
    EXPECT_EQ(h["savedSecrets"], json::parse(R"({"password":true,"privateKey":false,"passphrase":true})"));
    EXPECT_EQ(secret(id, secrets::SecretKind::Password), " p w ");

    // Absent leaves, empty deletes.
    auto again = call_ok("host_save", host_input(R"("id":")" + id + R"(","passphrase":"")"));
    EXPECT_EQ(again["savedSecrets"], json::parse(R"({"password":true,"privateKey":false,"passphrase":false})"));
    EXPECT_EQ(secret(id, secrets::SecretKind::Passphrase), std::nullopt);
    EXPECT_EQ(secret(id, secrets::SecretKind::Password), " p w ");

    // A key host with a pasted key, then with the key removed.
    auto key_host = call_ok("host_save", R"({"input":{"id":")" + id +
                                             R"(","label":"web","hostname":"web.example","port":22,"username":"me","auth":{"kind":"key"},"privateKey":"-----KEY-----"}})");
    EXPECT_EQ(key_host["savedSecrets"]["privateKey"], true);
    auto err = call_err("host_save", R"({"input":{"id":")" + id +
                                         R"(","label":"web","hostname":"web.example","port":22,"username":"me","auth":{"kind":"key"},"privateKey":""}})");
    EXPECT_EQ(err["message"], "Elige una llave del Keychain, indica la ruta o pega la llave privada");
    // A refused save touches neither the keyring nor the record.
    EXPECT_EQ(secret(id, secrets::SecretKind::PrivateKey), "-----KEY-----");
    EXPECT_EQ(call_ok("hosts_list")[0]["savedSecrets"]["privateKey"], true);

    // Delete removes the keyring items too.
    call_ok("host_delete", R"({"id":")" + id + R"("})");
    EXPECT_EQ(secret(id, secrets::SecretKind::Password), std::nullopt);
    EXPECT_EQ(call_ok("hosts_list"), json::array());
    call_ok("host_delete", R"({"id":"never-there"})");
}

TEST_F(HostCommands, DeleteRemovesForwardRules) {
    auto h = call_ok("host_save", host_input(""));
    std::string id = h["id"];
    ASSERT_TRUE(state_->store->upsert_forward({"f1", "db", id, "127.0.0.1", 5432, "db", 5432, 1}));
    ASSERT_TRUE(state_->store->upsert_forward({"f2", "other", "other-host", "127.0.0.1", 8080, "x", 80, 1}));
    call_ok("host_delete", R"({"id":")" + id + R"("})");
    auto rules = state_->store->list_forwards();
    ASSERT_TRUE(rules);
    ASSERT_EQ(rules->size(), 1u);
    EXPECT_EQ((*rules)[0].id, "f2");
}

TEST_F(HostCommands, DuplicateCopiesSecretsAndAppendsCopia) {
    auto h = call_ok("host_save", host_input(R"("password":"s3cret","group":"g")"));
    std::string id = h["id"];
    ASSERT_TRUE(state_->store->set_host_os(id, "alpine"));
    ASSERT_TRUE(state_->store->touch_host(id, 99));
    auto copy = call_ok("host_duplicate", R"({"id":")" + id + R"("})");
    EXPECT_EQ(copy["label"], "web (copia)");
    EXPECT_NE(copy["id"], id);
    EXPECT_EQ(copy["os"], "alpine");
    EXPECT_EQ(copy["group"], "g");
    EXPECT_EQ(copy["lastUsedAt"], nullptr);
    EXPECT_EQ(copy["savedSecrets"]["password"], true);
    EXPECT_EQ(secret(copy["id"], secrets::SecretKind::Password), "s3cret");
    auto copy2 = call_ok("host_duplicate", R"({"id":")" + copy["id"].get<std::string>() + R"("})");
    EXPECT_EQ(copy2["label"], "web (copia) (copia)");

    // A flag whose secret is missing is kept without a copy.
    ASSERT_TRUE(secrets::delete_(secrets::SecretOwner::Host{id}, secrets::SecretKind::Password));
    auto copy3 = call_ok("host_duplicate", R"({"id":")" + id + R"("})");
    EXPECT_EQ(copy3["savedSecrets"]["password"], true);
    EXPECT_EQ(secret(copy3["id"], secrets::SecretKind::Password), std::nullopt);
}

TEST_F(HostCommands, KnownHosts) {
    ASSERT_TRUE(state_->store->save_known_host({"b", 22, "ssh-ed25519", "SHA256:b", "ssh-ed25519 B", 1}));
    ASSERT_TRUE(state_->store->save_known_host({"a", 2222, "ssh-ed25519", "SHA256:a", "ssh-ed25519 A", 2}));
    auto list = call_ok("known_hosts_list");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], json::parse(R"({"host":"a","port":2222,"keyType":"ssh-ed25519","fingerprint":"SHA256:a","publicKey":"ssh-ed25519 A","addedAt":2})"));
    call_ok("known_host_delete", R"({"host":"a","port":22})");
    EXPECT_EQ(call_ok("known_hosts_list").size(), 2u);
    call_ok("known_host_delete", R"({"host":"a","port":2222})");
    EXPECT_EQ(call_ok("known_hosts_list").size(), 1u);
}

class ImportCommand : public kelo_test::CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        home_ = dir_ / "home";
        std::filesystem::create_directories(home_ / ".ssh");
        old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", old_home_.c_str(), 1);
        CommandFixture::TearDown();
    }
    void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

    std::filesystem::path home_;
    std::string old_home_;
};

TEST_F(ImportCommand, ImportsOnceAndSkipsDuplicates) {
    EXPECT_EQ(call_err("hosts_import_ssh_config")["message"], "No existe " + (home_ / ".ssh" / "config").string());

    write(home_ / ".ssh" / "config", "");
    EXPECT_EQ(call("hosts_import_ssh_config").json, R"({"imported":0,"skipped":0})");

    write(home_ / ".ssh" / "id_rsa", "key");
    write(home_ / ".ssh" / "config",
          "Host web db\n  HostName 10.0.0.5\n  User ops\nHost web\n  Port 2200\n"
          "Host bastion\n  IdentityFile ~/.ssh/bastion\n  User admin\n");
    call_ok("host_save", R"({"input":{"label":"mine","hostname":"10.0.0.5","port":22,"username":"ops","auth":{"kind":"agent"}}})");

    setenv("USER", "carla", 1);
    // web and db match the saved host's address, port and user; the second
    // "web" is new (other port) although its alias repeats; bastion is new.
    EXPECT_EQ(call("hosts_import_ssh_config").json, R"({"imported":2,"skipped":2})");
    auto hosts = call_ok("hosts_list");
    ASSERT_EQ(hosts.size(), 3u);
    json web, bastion;
    for (const auto& h : hosts) {
        if (h["label"] == "web") web = h;
        if (h["label"] == "bastion") bastion = h;
    }
    EXPECT_EQ(web["port"], 2200);
    EXPECT_EQ(web["username"], "carla");
    EXPECT_EQ(web["group"], "ssh_config");
    EXPECT_EQ(web["auth"], json::parse(R"({"kind":"key","path":"~/.ssh/id_rsa","keyId":null})"));
    EXPECT_EQ(bastion["auth"]["path"], "~/.ssh/bastion");
    EXPECT_EQ(bastion["username"], "admin");

    // A second run skips every entry by label.
    EXPECT_EQ(call("hosts_import_ssh_config").json, R"({"imported":0,"skipped":4})");
}

// A configuration that is there but cannot be used says what is wrong with it.
TEST_F(ImportCommand, UnusableConfigurationSaysWhy) {
    const auto config = home_ / ".ssh" / "config";
    write(config, "Host a\n\xff\xfe\x00binary");
    EXPECT_EQ(call_err("hosts_import_ssh_config"),
              json({{"code", "not_found"},
                    {"message", "No se pudo leer " + config.string() + ": stream did not contain valid UTF-8"}}));
    std::filesystem::remove(config);
    ASSERT_EQ(mkfifo(config.c_str(), 0600), 0);
    EXPECT_EQ(call_err("hosts_import_ssh_config")["message"], "No se pudo leer " + config.string() + ": not a regular file");
    EXPECT_EQ(call_ok("hosts_list"), json::array());
}

TEST_F(ImportCommand, DefaultUserAndPasswordHosts) {
    write(home_ / ".ssh" / "config", "Host solo\n");
    const char* user = std::getenv("USER");
    std::string saved_user = user ? user : "";
    unsetenv("USER");
    unsetenv("USERNAME");
    EXPECT_EQ(call("hosts_import_ssh_config").json, R"({"imported":1,"skipped":0})");
    auto hosts = call_ok("hosts_list");
    EXPECT_EQ(hosts[0]["username"], "root");
    EXPECT_EQ(hosts[0]["auth"], json::parse(R"({"kind":"password"})"));
    if (user) setenv("USER", saved_user.c_str(), 1);
}

}  // namespace
