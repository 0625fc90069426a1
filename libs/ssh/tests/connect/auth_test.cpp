// Sign-in: each method against a real sshd or the scripted server, and the
// rules for lists of several methods.

#include "common.hpp"

#include "kelo/test/temp_dir.hpp"
#include "support/agent.hpp"
#include "support/scripted_server.hpp"

using namespace kelo_ssh;
using namespace kelo_ssh_test;

namespace {

// Success becomes a word of the tests' own, so one table column can hold both outcomes, and
// error() is read only when there is an error.
std::string message_of(const std::expected<Connection, ConnectError>& result) {
    return result ? std::string("conectado") : result.error().message();
}

TEST(SignIn, PasswordAndKeyboardInteractive) {
    // Each server offers a single method, so a successful sign-in shows which one did the work.
    auto password_only = Sshd::start({.password = true, .keyboard_interactive = false, .pubkey = false});
    KELO_REQUIRE_SSHD(password_only);
    auto prompts_only = Sshd::start({.password = false, .keyboard_interactive = true, .pubkey = false});
    ASSERT_TRUE(prompts_only);
    // The table uses this password on both servers, so it relies on their users sharing it.
    const std::string& good = password_only->user().password;
    struct Case {
        Sshd* sshd;
        std::string password;
        std::string expected;
    } cases[] = {
        {password_only.get(), good, "conectado"},
        {password_only.get(), "mala", "el servidor rechazó las credenciales"},
        // The password request is refused, then keyboard-interactive answers every prompt with it.
        {prompts_only.get(), good, "conectado"},
        {prompts_only.get(), "mala", "el servidor rechazó las credenciales"},
    };
    for (const auto& c : cases) {
        auto result = connect(target_of(*c.sshd), {Auth::password(c.password)}, trust_all());
        EXPECT_EQ(message_of(result), c.expected) << c.sshd->log();
        if (result) result->disconnect();
    }
}

TEST(SignIn, PrivateKeys) {
    // With passwords off, a sign-in that succeeds here can only have come from a key.
    auto sshd = Sshd::start({.password = false});
    KELO_REQUIRE_SSHD(sshd);
    auto plain = sshd->make_key("ed25519");
    auto locked = sshd->make_key("ed25519", "frase secreta");
    auto pem = sshd->make_key("ecdsa", "", "PEM");
    // A well-formed key that is left out of the authorize calls below, so it parses and is
    // offered, and the refusal comes from the server.
    auto stranger = sshd->make_key("ed25519");
    sshd->authorize(plain);
    sshd->authorize(locked);
    sshd->authorize(pem);
    struct Case {
        const char* name;
        std::vector<Auth> auths;
        std::string expected;
    } cases[] = {
        {"plain", {Auth::key(plain.private_text())}, "conectado"},
        {"pem", {Auth::key(pem.private_text())}, "conectado"},
        {"locked with passphrase", {Auth::key(locked.private_text(), "frase secreta")}, "conectado"},
        {"unknown key", {Auth::key(stranger.private_text())}, "el servidor rechazó las credenciales"},
        {"locked alone", {Auth::key(locked.private_text())}, "la llave privada necesita passphrase"},
        {"locked, wrong passphrase", {Auth::key(locked.private_text(), "otra")}, "la llave privada necesita passphrase"},
        {"garbage alone", {Auth::key("no es una llave")}, "llave privada inválida: "},  // then the codec's reason
        // Among several methods key problems are skipped and never reported.
        {"locked among others", {Auth::key(locked.private_text()), Auth::key("basura")}, "el servidor rechazó las credenciales"},
        {"locked, then a good key", {Auth::key(locked.private_text()), Auth::key(plain.private_text())}, "conectado"},
    };
    for (const auto& c : cases) {
        auto result = connect(target_of(*sshd), c.auths, trust_all());
        // Only the start is compared, because the invalid-key message goes on with a reason that
        // the table does not fix. The other cases are compared by their start too.
        EXPECT_EQ(message_of(result).substr(0, c.expected.size()), c.expected) << c.name;
        if (result) result->disconnect();
    }
}

TEST(SignIn, RsaKeySignsWithTheHashTheServerAnnounces) {
    kelo_test::TempDir dir("kelo-rsa");
    run({"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-N", "", "-f", dir.file("id_rsa")});
    // Each server announces (in server-sig-algs) and accepts only one RSA
    // signature: a sign-in with any other would be refused.
    for (const char* algorithms : {"rsa-sha2-512,ssh-ed25519", "rsa-sha2-256,ssh-ed25519", "ssh-rsa,ssh-ed25519"}) {
        // The ssh-ed25519 entry is of no use to an RSA key, so the single RSA entry decides. With
        // "rsa-sha2-256,ssh-ed25519", for instance, a signature made with SHA-512 would be
        // refused.
        ScriptedServer server({.accepted_pubkey_file = dir.file("id_rsa.pub"), .pubkey_algorithms = algorithms});
        auto result = connect({"127.0.0.1", static_cast<std::uint16_t>(server.port()), "kelo"},
                              {Auth::key(read_file(dir.file("id_rsa")))}, trust_all());
        EXPECT_EQ(message_of(result), "conectado") << algorithms;
        EXPECT_TRUE(server.pubkey_accepted()) << algorithms;
    }
}

TEST(SignIn, KeyboardInteractiveAnswersAtMostFiveRounds) {
    ScriptedServer server({.endless_prompts = true});
    auto result = connect({"127.0.0.1", static_cast<std::uint16_t>(server.port()), "kelo"}, {Auth::password("clave")},
                          trust_all());
    EXPECT_EQ(message_of(result), "el servidor rechazó las credenciales");
    auto rounds = server.prompt_answers();
    // The server would go on asking for ever, so the count shows that the client is the one that
    // stops. An ASSERT is used because the loop below would pass on an empty list.
    ASSERT_EQ(rounds.size(), 5u);
    // Each round holds three prompts, and each prompt gets the same password.
    for (const auto& answers : rounds) EXPECT_EQ(answers, (std::vector<std::string>{"clave", "clave", "clave"}));
}

// A success that answers the fifth round's answers is not looked at; one that
// answers the fourth is.
TEST(SignIn, KeyboardInteractiveSuccessAfterTheLastRoundCountsAsRefused) {
    struct Case {
        std::size_t accept_after;
        const char* want;
    };
    // With 4, the success arrives while the client still has a round left and is read. With 5, the
    // client has used up its rounds when the server accepts, so the result is a refusal.
    for (const Case& c : {Case{4, "conectado"}, Case{5, "el servidor rechazó las credenciales"}}) {
        ScriptedServer server({.endless_prompts = true, .accept_after_rounds = c.accept_after});
        auto result = connect({"127.0.0.1", static_cast<std::uint16_t>(server.port()), "kelo"},
                              {Auth::password("clave")}, trust_all());
        EXPECT_EQ(message_of(result), c.want) << c.accept_after;
        // In the second case this shows that the fifth round was really answered, and that the
        // refusal did not come from stopping a round early.
        EXPECT_EQ(server.prompt_answers().size(), c.accept_after);
        if (result) result->disconnect();
    }
}

TEST(SignIn, Agent) {
    auto sshd = Sshd::start();
    KELO_REQUIRE_SSHD(sshd);
    auto first = sshd->make_key("ed25519");
    auto second = sshd->make_key("rsa");
    // Only the second key is authorised, so the sign-in succeeds only if the client goes on to the
    // next identity after a refusal.
    sshd->authorize(second);

    {
        // The agent lives only in this block. The cases after it set or clear SSH_AUTH_SOCK by
        // hand.
        Agent agent;
        ASSERT_TRUE(agent.running());
        // As the sole method, an agent without keys gives its own error and not the general
        // refusal of credentials.
        auto empty = connect(target_of(*sshd), {Auth::agent()}, trust_all());
        EXPECT_EQ(message_of(empty), "ssh-agent no disponible: el agente no tiene llaves cargadas");

        // The keys are added in this order so that the refused one is offered before the accepted
        // one.
        ASSERT_TRUE(agent.add(first));
        ASSERT_TRUE(agent.add(second));
        // The first identity is refused, the second accepted; the password after it is never sent.
        auto result = connect(target_of(*sshd), {Auth::agent(), Auth::password(sshd->user().password)}, trust_all());
        EXPECT_EQ(message_of(result), "conectado");
        if (result) result->disconnect();
        // This must be checked before the fallback below, which does sign in with the password and
        // would leave the word in the same log.
        EXPECT_EQ(sshd->log().find("password"), std::string::npos) << sshd->log();
    }

    ::setenv("SSH_AUTH_SOCK", "/nonexistent/agent.sock", 1);
    auto gone = connect(target_of(*sshd), {Auth::agent()}, trust_all());
    // Reading error() from a result that holds a connection is undefined, so the test has to stop
    // here if the sign-in worked.
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code(), std::string("agent"));
    // Among several methods the unusable agent is skipped.
    auto fallback = connect(target_of(*sshd), {Auth::agent(), Auth::password(sshd->user().password)}, trust_all());
    // The same dead socket that fails the sign-in when alone is passed over here, and the password
    // gets its turn.
    EXPECT_EQ(message_of(fallback), "conectado");
    ::unsetenv("SSH_AUTH_SOCK");
    // A missing variable must give the same code as a path where no agent listens.
    auto unset = connect(target_of(*sshd), {Auth::agent()}, trust_all());
    ASSERT_FALSE(unset);
    EXPECT_EQ(unset.error().code(), std::string("agent"));
}

}  // namespace
