// Forward rules and running forwards through the real dispatcher; running
// forwards connect to OpenSSH's sshd on loopback.

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "command_fixture.hpp"
#include "commands/forwards/cmd_forwards.hpp"
#include "suite_sshd.hpp"
#include "support/loopback.hpp"
#include "support/sshd.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The application-wide events the command layer sent.
class EventRecord : public std::enable_shared_from_this<EventRecord> {
public:
    // The returned callback keeps a shared_ptr to this record, so a late event from a forward's
    // own thread still finds it alive. shared_from_this needs an owner to exist already, so an
    // EventRecord has to be made with make_shared, not on the stack.
    std::function<void(std::string_view, std::string)> emitter() {
        return [self = shared_from_this()](std::string_view event, std::string json_text) {
            std::lock_guard lock(self->mu_);
            // The event name comes as a view that need not outlive the call, so it is copied
            // before it is stored.
            self->events_.emplace_back(std::string(event), std::move(json_text));
            self->changed_.notify_all();
        };
    }
    // Returns a copy taken under the lock, so a test can compare it while a forward is still
    // adding events.
    std::vector<std::pair<std::string, std::string>> events() {
        std::lock_guard lock(mu_);
        return events_;
    }
    // Counts from the start of the test, since nothing clears events_: a test that stops a forward
    // twice waits for 1, then for 2. More than n events also satisfy it, so an exact check needs
    // stopped_after as well. False means the limit passed first.
    bool wait_count(std::size_t n, std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, limit, [&] { return events_.size() >= n; });
    }

private:
    // Guards events_; changed_ is notified while it is held, after an event is added.
    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::string>> events_;
};

// Rules saved and listed without a server. RunningForwards builds on this fixture when a rule has
// to be started.
class ForwardCommands : public kelo_test::CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        // From here on the application-wide events of the test land in events_, where they can be
        // counted.
        state_->emit = events_->emitter();
    }

    // Saves a host that signs in with a password but stores none, so a start has to bring the
    // password in its request. The user name goes into the JSON text unescaped and must not hold
    // quotes or backslashes.
    std::string save_host(int port = 22, const std::string& user = "me") {
        auto h = call_ok("host_save", R"({"input":{"label":"h","hostname":"127.0.0.1","port":)" + std::to_string(port) +
                                          R"(,"username":")" + user + R"(","auth":{"kind":"password"}}})");
        return h["id"];
    }

    json save_rule(const json& input) { return call_ok("forward_save", json{{"input", input}}.dump()); }

    // Made together with the fixture object, so the record has its owner before SetUp calls
    // emitter().
    std::shared_ptr<EventRecord> events_ = std::make_shared<EventRecord>();
};

// Cases with more than one wrong field show which check comes first by the message they get. The
// first has an unknown host, two zero ports and no destination, yet the host is what is reported;
// the second has a zero bind port and no destination, and the port is reported.
TEST_F(ForwardCommands, SaveChecksInOrder) {
    std::string host = save_host();
    struct Case {
        const char* why;
        std::string host_id;
        int bind_port, dest_port;
        const char* dest;
        const char* message;
    } cases[] = {
        {"unknown host before any port check", "nope", 0, 0, "", "Elige el servidor por el que pasa el túnel"},
        {"a zero port before the destination", host, 0, 80, "", "Los puertos deben estar entre 1 y 65535"},
        {"zero destination port", host, 80, 0, "db", "Los puertos deben estar entre 1 y 65535"},
        {"blank destination", host, 80, 80, " \u3000\t", "Falta el destino"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto err = call_err("forward_save", json{{"input",
                                                  {{"label", "x"},
                                                   {"hostId", c.host_id},
                                                   {"bindHost", "127.0.0.1"},
                                                   {"bindPort", c.bind_port},
                                                   {"destHost", c.dest},
                                                   {"destPort", c.dest_port}}}}
                                                .dump());
        // The whole error object is compared, so a field too many would fail as well.
        EXPECT_EQ(err, json({{"code", "invalid"}, {"message", c.message}}));
    }
    // None of the refused saves left a rule behind.
    EXPECT_EQ(call_ok("forwards_list"), json::array());
}

TEST_F(ForwardCommands, SaveFillsDefaultsAndUpdatesByExistingIdOnly) {
    std::string host = save_host();
    auto rule = save_rule({{"id", "not-there"}, {"label", "  "}, {"hostId", host}, {"bindHost", " "},
                           {"bindPort", 8080}, {"destHost", " db "}, {"destPort", 5432}});
    EXPECT_NE(rule["id"], "not-there");
    // The length of a UUID written with its hyphens.
    EXPECT_EQ(rule["id"].get<std::string>().size(), 36u);
    EXPECT_EQ(rule["label"], "127.0.0.1:8080 \u2192 db:5432");
    EXPECT_EQ(rule["bindHost"], "127.0.0.1");
    EXPECT_EQ(rule["destHost"], "db");
    // The list holds the very record that the save answered, so callers can use the answer without
    // listing again.
    EXPECT_EQ(call_ok("forwards_list"), json::array({rule}));

    // Lets the clock move on, so that a createdAt taken anew by the update would differ from the
    // first one.
    std::this_thread::sleep_for(5ms);
    // This id exists, so the rule is changed in place: id and creation time stay, the other fields
    // are replaced, and the list still has one entry.
    auto changed = save_rule({{"id", rule["id"]}, {"label", " Base "}, {"hostId", host}, {"bindHost", "localhost"},
                              {"bindPort", 15432}, {"destHost", "db2"}, {"destPort", 5432}});
    EXPECT_EQ(changed["id"], rule["id"]);
    EXPECT_EQ(changed["createdAt"], rule["createdAt"]);
    EXPECT_EQ(changed["label"], "Base");
    EXPECT_EQ(call_ok("forwards_list"), json::array({changed}));

    // Deleting an unknown id answers null just like a real deletion, so a repeated delete is no
    // error.
    EXPECT_EQ(call_ok("forward_delete", R"({"id":"unknown"})"), nullptr);
    EXPECT_EQ(call_ok("forward_delete", json{{"id", rule["id"]}}.dump()), nullptr);
    EXPECT_EQ(call_ok("forwards_list"), json::array());
}

// Starting needs the rule to exist and fails with not_found; stopping does not, and answers null
// for an id that is neither saved nor running.
TEST_F(ForwardCommands, StartOfAMissingRuleAndStopOfAnIdleOne) {
    auto events = new_channel();
    auto err = call_err("forward_start", R"({"id":"gone","request":{},"onEvent":{"__channel":)" +
                                             std::to_string(events) + "}}");
    EXPECT_EQ(err, json({{"code", "not_found"}, {"message", "La regla ya no existe"}}));
    EXPECT_EQ(call_ok("forward_stop", R"({"id":"gone"})"), nullptr);
    EXPECT_EQ(call_ok("forwards_active"), json::array());
    // Neither the failed start nor the idle stop is announced, as no forward ended.
    EXPECT_TRUE(events_->events().empty());
}

// Starts rules against the suite's sshd. sshd_ is null where it could not be started, and the
// tests are then skipped.
class RunningForwards : public kelo_test::WithSuiteSshd<ForwardCommands> {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so nothing below runs with a null sshd_.
        if (!sshd_) GTEST_SKIP() << "needs root and sshd";
        ForwardCommands::SetUp();
        // The server's key is known, so no question is asked.
        ASSERT_TRUE(state_->store->save_known_host({"127.0.0.1", static_cast<std::uint16_t>(sshd_->port()),
                                                   "ssh-ed25519", sshd_->host_fingerprint(),
                                                   sshd_->host_public_key(), 1}));
        host_ = save_host(sshd_->port(), sshd_->user().name);
    }

    std::string rule_to(int bind_port, int dest_port) {
        return save_rule({{"label", "r"}, {"hostId", host_}, {"bindHost", "127.0.0.1"}, {"bindPort", bind_port},
                          {"destHost", "127.0.0.1"}, {"destPort", dest_port}})["id"];
    }

    // The request names a host id that was never saved, so a start that works shows that the
    // rule's own host is used. The raw outcome is returned because tests look at failures as well
    // as successes.
    kelo_desktop_lib::run::Outcome start(const std::string& id, const std::string& password) {
        return call("forward_start", json{{"id", id},
                                          {"request", {{"hostId", "ignored"}, {"password", password}}},
                                          {"onEvent", {{"__channel", new_channel()}}}}
                                         .dump());
    }

    // wait_count would not notice an extra event, so this gives a second announcement time to
    // arrive before the list is compared exactly.
    std::vector<std::pair<std::string, std::string>> stopped_after(std::chrono::milliseconds settle = 300ms) {
        std::this_thread::sleep_for(settle);
        return events_->events();
    }

    // The event as it is sent for a stop that was asked for: the reason is null, whereas a lost
    // connection carries a text. It is compared as text, so the order of the fields counts.
    static std::pair<std::string, std::string> stopped(const std::string& id) {
        return {"forward-stopped", R"({"id":")" + id + R"(","reason":null})"};
    }

    std::string host_;
};

TEST_F(RunningForwards, StartTunnelsAndStopAnnouncesOnce) {
    kelo_ssh_test::TcpServer echo(kelo_ssh_test::TcpServer::echo);
    // The test picks the port itself because it has to know where to connect later.
    int bind_port = kelo_ssh_test::free_port();
    std::string id = rule_to(bind_port, echo.port());

    auto started = start(id, sshd_->user().password);
    ASSERT_TRUE(started.ok) << started.json;
    EXPECT_EQ(started.json, "null");
    EXPECT_EQ(call_ok("forwards_active"), json::array({id}));
    {
        // The block closes the client before the forward is stopped, so the stop does not meet an
        // open connection.
        auto client = kelo_ssh_test::connect_loopback(bind_port);
        ASSERT_TRUE(client.send_all("through the tunnel"));
        // The end of input has to cross the tunnel too, so that the echo side can finish and
        // read_to_end sees the end.
        client.shutdown_write();
        EXPECT_EQ(client.read_to_end(), "through the tunnel");
    }
    // Already running: answered at once, whatever the request holds.
    auto again = start(id, "wrong password");
    EXPECT_TRUE(again.ok) << again.json;
    // Still one entry: the second start did not add another forward.
    EXPECT_EQ(call_ok("forwards_active"), json::array({id}));

    EXPECT_EQ(call_ok("forward_stop", json{{"id", id}}.dump()), nullptr);
    EXPECT_EQ(call_ok("forwards_active"), json::array());
    // The announcement may come after the stop has answered, so it is waited for.
    ASSERT_TRUE(events_->wait_count(1));
    EXPECT_EQ(stopped_after(), std::vector{stopped(id)});

    // Stopped for good: a new start works once the listener is gone.
    auto restarted = start(id, sshd_->user().password);
    // The same rule means the same bind port, so this start also shows that the stopped forward
    // let the port go.
    ASSERT_TRUE(restarted.ok) << restarted.json;
    // Deleting a rule that is running stops its forward too: it leaves the active list and is
    // announced like an ordinary stop.
    EXPECT_EQ(call_ok("forward_delete", json{{"id", id}}.dump()), nullptr);
    EXPECT_EQ(call_ok("forwards_active"), json::array());
    EXPECT_EQ(call_ok("forwards_list"), json::array());
    ASSERT_TRUE(events_->wait_count(2));
    EXPECT_EQ(stopped_after(), (std::vector{stopped(id), stopped(id)}));
}

TEST_F(RunningForwards, HostDeletionStopsItsForwards) {
    kelo_ssh_test::TcpServer echo(kelo_ssh_test::TcpServer::echo);
    std::string first = rule_to(kelo_ssh_test::free_port(), echo.port());
    std::string second = rule_to(kelo_ssh_test::free_port(), echo.port());
    ASSERT_TRUE(start(first, sshd_->user().password).ok);
    ASSERT_TRUE(start(second, sshd_->user().password).ok);
    EXPECT_EQ(call_ok("forwards_active").size(), 2u);

    // Neither forward is stopped by name; removing the host they go through ends both, with one
    // event for each.
    EXPECT_EQ(call_ok("host_delete", json{{"id", host_}}.dump()), nullptr);
    EXPECT_EQ(call_ok("forwards_active"), json::array());
    ASSERT_TRUE(events_->wait_count(2));
    auto events = stopped_after();
    // The two ends may be announced in either order, so both lists are sorted before they are
    // compared.
    std::sort(events.begin(), events.end());
    auto expected = std::vector{stopped(first), stopped(second)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(events, expected);
}

// sshd's processes for the forward's connection are killed while no client
// is connected: the end is announced at once and the port is let go.
TEST_F(RunningForwards, ServerGoneEndsTheForwardWithoutAClient) {
    kelo_ssh_test::TcpServer echo(kelo_ssh_test::TcpServer::echo);
    int bind_port = kelo_ssh_test::free_port();
    std::string id = rule_to(bind_port, echo.port());
    ASSERT_TRUE(start(id, sshd_->user().password).ok);

    // With no client there is no traffic to fail on, so the loss has to be noticed on the SSH
    // connection itself.
    sshd_->signal_sessions(SIGKILL);
    // Two seconds instead of the usual twenty, since the end has to be announced promptly.
    ASSERT_TRUE(events_->wait_count(1, 2s));
    const std::pair<std::string, std::string> lost{
        "forward-stopped", R"({"id":")" + id + R"(","reason":"se perdió la conexión SSH"})"};
    EXPECT_EQ(events_->events(), std::vector{lost});
    EXPECT_EQ(call_ok("forwards_active"), json::array());
    // The listener closes right after the announcement.
    bool refused = false;
    // Up to 100 tries 20 ms apart, about two seconds, because the event may come before the port
    // is closed.
    for (int i = 0; i < 100 && !refused; ++i) {
        refused = !kelo_ssh_test::connect_loopback(bind_port).valid();
        if (!refused) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(refused);
}

TEST_F(RunningForwards, AnOlderForwardsEndLeavesTheNewerEntryAlone) {
    kelo_ssh_test::TcpServer echo(kelo_ssh_test::TcpServer::echo);
    std::string id = rule_to(kelo_ssh_test::free_port(), echo.port());
    ASSERT_TRUE(start(id, sshd_->user().password).ok);
    std::uint64_t running = 0;
    // Starting the same rule again gives a new generation, which is how a late end can be told
    // from the end of the forward now running.
    state_->running_forwards->with(id, [&](auto& entry) { running = entry->generation; });

    // The callback of a forward that this one replaced.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // Builds the stop callback for one generation earlier and calls it at once, as a replaced
    // forward would when it ends late. The generation does not match the entry, so the entry stays
    // and no event is sent.
    kelo_desktop_lib::cmd_forwards::on_stop(*state_, id, running - 1, ended)(std::nullopt);
    EXPECT_EQ(call_ok("forwards_active"), json::array({id}));
    EXPECT_TRUE(stopped_after(100ms).empty());

    // The current forward still stops and is announced once, so the stale callback did not use up
    // its announcement.
    EXPECT_EQ(call_ok("forward_stop", json{{"id", id}}.dump()), nullptr);
    ASSERT_TRUE(events_->wait_count(1));
    EXPECT_EQ(stopped_after(), std::vector{stopped(id)});
}

TEST_F(RunningForwards, BusyPortFailsAndLeavesNothing) {
    // Keeps its port for the whole test, so the forward cannot listen there.
    kelo_ssh_test::TcpServer taken(kelo_ssh_test::TcpServer::echo);
    // Nothing is sent to destination port 9, because the start fails at listening.
    std::string id = rule_to(taken.port(), 9);
    auto out = start(id, sshd_->user().password);
    ASSERT_FALSE(out.ok);
    // The message is built in layers: the connect prefix, then the address that could not be
    // listened on, then the system's own error text.
    EXPECT_EQ(json::parse(out.json),
              json({{"code", "network"},
                    {"message", "no se pudo conectar: no se pudo escuchar en 127.0.0.1:" + std::to_string(taken.port()) +
                                    ": Address already in use"}}));
    // A failed start leaves no active entry and sends no stop event, as the forward never ran.
    EXPECT_EQ(call_ok("forwards_active"), json::array());
    EXPECT_TRUE(stopped_after().empty());
}

}  // namespace
