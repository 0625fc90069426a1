// The dispatcher's argument rules, checked through the real command table
// over a real store.

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/serial_lanes.hpp"

#include <atomic>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <numeric>
#include <stdexcept>

namespace {

using kelo_test::CommandFixture;

// Checks the exact answers of the command table, then the thread pool and the serial lanes that
// run work off the calling thread. The tests on this fixture pass a command name and JSON text to
// call, call_ok or call_err and compare what comes back. The later tests build their own
// Dispatcher, TaskPool or SerialLanes and wait on promises for work done by other threads. Most of
// the care there goes into lifetimes: whatever a worker may still touch has to outlive the test's
// own wait.
class Dispatch : public CommandFixture {};

TEST_F(Dispatch, UnknownNamesAreNotHandled) {
    // Near misses of real names: changed case, a letter short, a letter too many, a trailing
    // space. The lookup has to match the whole name exactly, without trimming or accepting a
    // prefix.
    for (const char* name : {"", "host_savE", "Host_save", "host_sav", "hosts_lists", "ui_log ", "selftest"}) {
        EXPECT_EQ(call(name).json, "not handled") << name;
    }
}

// A bad argument is answered with a plain JSON string, while an error from the command itself is
// an object with code and message. That is why the expected texts are wrapped in a JSON string
// before comparing.
TEST_F(Dispatch, ArgumentFailuresAreTexts) {
    struct Case {
        const char* name;
        const char* args;
        std::string text;
    };
    const std::string prefix = "invalid args ";
    // Arguments are read in a fixed order and the first failure is the one reported. With cols and
    // rows at 70000 and no onData, the complaint is about onData, so both sizes had already passed
    // as u32; 4294967296 is 2^32, one past that range, and 65536 is one past u16. Arguments that
    // are not an object, or not JSON, count as an object without the key. Inside a record a
    // repeated field is an error.
    const Case cases[] = {
        {"host_delete", "{}", "invalid args `id` for command `host_delete`: command host_delete missing required key id"},
        {"host_delete", "[1]", "invalid args `id` for command `host_delete`: command host_delete missing required key id"},
        {"host_delete", "not json", "invalid args `id` for command `host_delete`: command host_delete missing required key id"},
        {"host_delete", R"({"id":null})", "invalid args `id` for command `host_delete`: invalid type: null, expected a string"},
        {"known_host_delete", R"({"host":"h","port":70000})",
         "invalid args `port` for command `known_host_delete`: invalid value: integer `70000`, expected u16"},
        {"known_host_delete", R"({"host":"h","port":-1})",
         "invalid args `port` for command `known_host_delete`: invalid value: integer `-1`, expected u16"},
        {"known_host_delete", R"({"host":"h","port":"22"})",
         "invalid args `port` for command `known_host_delete`: invalid type: string \"22\", expected u16"},
        {"known_host_delete", R"({"host":"h","port":22.5})",
         "invalid args `port` for command `known_host_delete`: invalid type: floating point `22.5`, expected u16"},
        {"known_host_delete", R"({"port":22})",
         "invalid args `host` for command `known_host_delete`: command known_host_delete missing required key host"},
        {"settings_set", R"({"key":"k"})",
         "invalid args `value` for command `settings_set`: command settings_set missing required key value"},
        {"key_import", R"({"label":"l","privateKey":5})",
         "invalid args `privateKey` for command `key_import`: invalid type: integer `5`, expected a string"},
        {"ui_log", R"({"level":"info"})", "invalid args `message` for command `ui_log`: command ui_log missing required key message"},
        // Integer ranges of the session commands: the open of an SSH terminal takes u32 sizes.
        {"session_open_ssh", R"({"request":{"hostId":"h"},"cols":70000,"rows":70000})",
         "invalid args `onData` for command `session_open_ssh`: command session_open_ssh missing required key onData"},
        {"session_open_ssh", R"({"request":{"hostId":"h"},"cols":4294967296,"rows":1})",
         "invalid args `cols` for command `session_open_ssh`: invalid value: integer `4294967296`, expected u32"},
        {"session_open_local", R"({"cols":70000,"rows":24})",
         "invalid args `cols` for command `session_open_local`: invalid value: integer `70000`, expected u16"},
        {"session_resize", R"({"id":"s","cols":80,"rows":65536})",
         "invalid args `rows` for command `session_resize`: invalid value: integer `65536`, expected u16"},
        {"session_write", R"({"id":"s"})",
         "invalid args `data` for command `session_write`: command session_write missing required key data"},
        {"session_open_ssh", R"({"request":{"hostId":"h"},"cols":80,"rows":24,"onData":7})",
         "invalid args `onData` for command `session_open_ssh`: invalid type: integer `7`, expected a channel reference {\"__channel\": id}"},
        // Page channel ids are positive and within what a JavaScript number holds exactly.
        {"session_open_local", R"({"cols":80,"rows":24,"onData":{"__channel":0}})",
         "invalid args `onData` for command `session_open_local`: invalid type: map, expected a channel reference {\"__channel\": id}"},
        {"session_open_local", R"({"cols":80,"rows":24,"onData":{"__channel":9007199254740992}})",
         "invalid args `onData` for command `session_open_local`: invalid type: map, expected a channel reference {\"__channel\": id}"},
        // Record arguments.
        {"snippet_save", R"({"input":{"name":"n"}})", "invalid args `input` for command `snippet_save`: missing field `command`"},
        {"snippet_save", R"({"input":{"name":"n","command":"a","command":"b"}})",
         "invalid args `input` for command `snippet_save`: duplicate field `command`"},
        {"snippet_save", R"({"input":["id","n"]})",
         "invalid args `input` for command `snippet_save`: invalid length 2, expected struct SnippetInput with 3 elements"},
        {"snippet_save", R"({"input":"x"})",
         "invalid args `input` for command `snippet_save`: invalid type: string \"x\", expected struct SnippetInput"},
        {"host_save", R"({"input":{"label":"l","hostname":"h","port":22,"username":"u"}})",
         "invalid args `input` for command `host_save`: missing field `auth`"},
        {"host_save", R"({"input":{"label":"l","hostname":"h","port":22,"username":"u","auth":{"kind":"x"}}})",
         "invalid args `input` for command `host_save`: unknown variant `x`, expected one of `password`, `key`, `agent`"},
        {"session_open_ssh", R"({"request":{"quick":{"hostname":"h","port":22}},"cols":1,"rows":1})",
         "invalid args `request` for command `session_open_ssh`: missing field `username`"},
        {"session_open_ssh", R"({"request":{"quick":{"hostname":"h","hostname":"i","port":22,"username":"u"}}})",
         "invalid args `request` for command `session_open_ssh`: duplicate field `hostname`"},
        {"session_open_ssh", R"({"request":{"hostId":"a","hostId":"b"}})",
         "invalid args `request` for command `session_open_ssh`: duplicate field `hostId`"},
        {"session_open_ssh", R"({"request":{"remember":null}})",
         "invalid args `request` for command `session_open_ssh`: invalid type: null, expected a boolean"},
        {"session_open_ssh", R"({"request":3})",
         "invalid args `request` for command `session_open_ssh`: invalid type: integer `3`, expected struct ConnRequest"},
        {"forward_save", R"({"input":{"label":"l","hostId":"h","bindHost":"b","bindPort":1,"destHost":"d","destPort":99999}})",
         "invalid args `input` for command `forward_save`: invalid value: integer `99999`, expected u16"},
    };
    for (const auto& c : cases) {
        auto err = call_err(c.name, c.args);
        EXPECT_EQ(err, nlohmann::json(c.text)) << c.name << " " << c.args;
    }
    // Nesting past the bound is refused for the key being read, before any parsing of it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // 200 objects inside one another around the number 1, well-formed but past the bound of 128.
    // It shows that the bound counts objects as well as arrays.
    const std::string deep_objects = [] {
        std::string t;
        for (int i = 0; i < 200; ++i) t += R"({"a":)";
        return t + "1" + std::string(200, '}');
    }();
    struct DeepCase {
        const char* name;
        std::string args;
        std::string text;
    };
    // The depth is judged on the value of the key being read, wherever in that value it lies: in
    // the second row it sits in a member of request. In the last row the whole text is a deep
    // array, which has no key id to read, so the answer is the missing key and not the nesting.
    const DeepCase deep_cases[] = {
        {"host_save", R"({"input":)" + deep + "}",
         "invalid args `input` for command `host_save`: nested more than 128 levels deep"},
        {"session_open_ssh", R"({"request":{"hostId":"h","quick":)" + deep_objects + "}}",
         "invalid args `request` for command `session_open_ssh`: nested more than 128 levels deep"},
        {"settings_set", R"({"key":"k","value":)" + deep + "}",
         "invalid args `value` for command `settings_set`: nested more than 128 levels deep"},
        // The last of a repeated key counts, as with any other value.
        {"host_delete", R"({"id":"x","id":)" + deep + "}",
         "invalid args `id` for command `host_delete`: nested more than 128 levels deep"},
        {"host_delete", deep, "invalid args `id` for command `host_delete`: command host_delete missing required key id"},
    };
    for (const auto& c : deep_cases) EXPECT_EQ(call_err(c.name, c.args), nlohmann::json(c.text)) << c.name;
    // A deep member that the command does not read is ignored like any other.
    EXPECT_EQ(call_ok("ui_log", R"({"level":"debug","message":"m","unused":)" + deep + "}"), nullptr);
    // Exactly 128 levels are still accepted. The object around the arguments is not counted,
    // otherwise this value would reach 129 and be refused.
    EXPECT_EQ(call_ok("settings_set", R"({"key":"k","value":)" + std::string(128, '[') + std::string(128, ']') + "}"),
              nullptr);
    EXPECT_EQ(call_ok("hosts_list"), nlohmann::json::array());  // nothing was changed
    // What the page reads at start-up answers on an empty store.
    EXPECT_EQ(call_ok("keys_list"), nlohmann::json::array());
    EXPECT_EQ(call_ok("forwards_list"), nlohmann::json::array());
    EXPECT_EQ(call_ok("forwards_active"), nlohmann::json::array());
    EXPECT_EQ(call_ok("snippets_list"), nlohmann::json::array());
}

TEST_F(Dispatch, RecordsReadFromObjectsOrArrays) {
    auto from_object = call_ok("snippet_save", R"({"input":{"name":"n","command":"ls","extra":1}})");
    // In array form the position decides the field: id, name, command. The null stands for an
    // absent id, and the array must have all three elements, as a shorter one is refused. In
    // object form the unknown member `extra` is ignored.
    auto from_array = call_ok("snippet_save", R"({"input":[null,"m","pwd"]})");
    EXPECT_EQ(from_object["name"], "n");
    EXPECT_EQ(from_array["name"], "m");
    EXPECT_EQ(from_array["command"], "pwd");
    // The same positional form for a larger record: the port is fourth and auth sixth, with auth
    // still written as an object. The nulls fill the places of optional fields, since an array
    // cannot leave one out in the middle.
    auto host = call_ok("host_save",
                        R"({"input":[null,"web","h.example",2222,"me",{"kind":"agent"},null,null,null,null]})");
    EXPECT_EQ(host["port"], 2222);
    EXPECT_EQ(host["auth"], nlohmann::json::parse(R"({"kind":"agent"})"));
}

TEST_F(Dispatch, OptionalsMayBeAbsentOrNullAndValueMayBeNull) {
    // key_import with every optional absent reaches the command.
    const auto nothing_to_import =
        nlohmann::json::parse(R"({"code":"invalid","message":"Pega la llave privada o elige un archivo"})");
    EXPECT_EQ(call_err("key_import", R"({"label":"l"})"), nothing_to_import);
    EXPECT_EQ(call_err("key_import", R"({"label":"l","privateKey":null,"path":null})"), nothing_to_import);

    // A null value counts as present. Leaving out the key `value` is refused as a missing required
    // key, so the reader has to tell the two apart.
    EXPECT_EQ(call_ok("settings_set", R"({"key":"k","value":null})"), nullptr);
    EXPECT_EQ(call_ok("settings_get", R"({"key":"k"})"), nullptr);
    // The command reads no argument, so even an array, in which no key could be found, is
    // accepted.
    EXPECT_EQ(call_ok("selftest_target", R"([1,2,{"x":true}])"), nullptr);
    EXPECT_EQ(call_ok("ui_log", R"({"level":"debug","message":"m","unused":1})"), nullptr);
}

TEST_F(Dispatch, CommandErrorsAreObjectsWithCodeThenMessage) {
    kelo_desktop_lib::run::Outcome o = call("host_duplicate", R"({"id":"missing"})");
    EXPECT_FALSE(o.ok);
    // Compared as raw text, because comparing parsed objects would not notice the order of the
    // members.
    EXPECT_EQ(o.json, R"({"code":"not_found","message":"El host ya no existe"})");
}

TEST_F(Dispatch, TaskCommandsAnswerFromTheirTask) {
    // The answer arrives after the handler returned, exactly once.
    // Session commands on an id that names no session do nothing.
    EXPECT_EQ(call_ok("session_close", R"({"id":"nope"})"), nullptr);
    EXPECT_EQ(call_ok("session_write", R"({"id":"nope","data":"x"})"), nullptr);
    EXPECT_EQ(call_ok("session_resize", R"({"id":"nope","cols":80,"rows":24})"), nullptr);
    EXPECT_EQ(call_ok("hostkey_respond", R"({"requestId":"never-issued","accept":true})"), nullptr);
    // A command that works on the disk reports a bad argument in the same string form as the quick
    // ones.
    EXPECT_EQ(call_err("local_mkdir", "{}"),
              nlohmann::json("invalid args `path` for command `local_mkdir`: command local_mkdir missing required key path"));
}

TEST(DispatchState, StateNotManagedYet) {
    static auto* pool = new kelo_desktop_lib::TaskPool();  // outlives its workers
    // The null pointer stands for a state that has not been set up yet. A command that needs it
    // must answer with an error text instead of using it.
    kelo_desktop_lib::run::Dispatcher d(nullptr, *pool);
    // The answer may arrive from a worker after the handler has returned, so the callback shares
    // ownership of the promise and the test waits on the future with a time limit.
    auto listed = std::make_shared<std::promise<std::string>>();
    auto list_answer = listed->get_future();
    ASSERT_TRUE(d.invoke_handler("hosts_list", "{}", [listed](kelo_desktop_lib::run::Outcome o) { listed->set_value(o.json); }));
    ASSERT_EQ(list_answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(list_answer.get(),
              "\"state not managed for field `state` on command `hosts_list`. You must call `.manage()` before using "
              "this command\"");
    std::string answer;
    // This command works without the state. Its callback writes to a local by reference and the
    // result is read without any wait, so the test relies on the answer being given before
    // invoke_handler returns.
    ASSERT_TRUE(d.invoke_handler("ui_log", R"({"level":"a","message":"b"})",
                                 [&](kelo_desktop_lib::run::Outcome o) { answer = o.json; }));
    EXPECT_EQ(answer, "null");
}

// What each command reaches, read from its code. A command that reaches the
// keyring, the disk (the store's database, files) or libssh (its key code, a
// connection) may take longer than a frame, or for ever: it must not run on
// the window's thread. A command added to the table must be listed here.
TEST(CommandTable, NothingThatReachesTheKeyringTheDiskOrKeyCodeRunsOnTheUiThread) {
    const std::set<std::string_view> memory_only = {
        "ui_log",            // one line to standard error
        "hostkey_respond",   // hands an answer to a waiting connection
        "local_join",        // text
        "local_parent",      // text
        "forwards_active",   // the running forwards' registry
        "selftest_target",   // nothing
    };
    // The second text is used only in the failure message, to say why the command must stay off
    // the UI thread. The names are what the test matches.
    const std::map<std::string_view, std::string_view> slow = {
        {"settings_get", "disk"}, {"settings_set", "disk"}, {"snippets_list", "disk"}, {"snippet_save", "disk"},
        {"snippet_delete", "disk"}, {"hosts_list", "disk"}, {"host_save", "keyring, disk"},
        {"host_delete", "keyring, disk"}, {"host_duplicate", "keyring, disk"},
        {"hosts_import_ssh_config", "file, disk"}, {"known_hosts_list", "disk"}, {"known_host_delete", "disk"},
        {"keys_list", "disk"}, {"key_generate", "key code, keyring, disk"},
        {"key_import", "file, key code, keyring, disk"}, {"key_rename", "disk"}, {"key_delete", "keyring, disk"},
        {"local_home", "password database"}, {"forwards_list", "disk"}, {"forward_save", "disk"},
        {"forward_delete", "disk, connection"}, {"forward_stop", "connection"},
        {"session_open_ssh", "keyring, key code, network"}, {"session_open_local", "process"},
        {"session_write", "terminal"}, {"session_resize", "terminal"}, {"session_close", "terminal"},
        {"key_install", "keyring, key code, network"}, {"sftp_open", "keyring, key code, network"},
        {"sftp_list", "network"}, {"sftp_mkdir", "network"}, {"sftp_rename", "network"}, {"sftp_remove", "network"},
        {"sftp_download", "network, files"}, {"sftp_upload", "network, files"}, {"sftp_close", "network"},
        {"local_list", "files"}, {"local_mkdir", "files"}, {"local_rename", "files"}, {"local_remove", "files"},
        {"forward_start", "keyring, key code, network"},
    };
    const auto table = kelo_desktop_lib::run::command_places();
    // The loop below catches a command that is in neither list; this count catches the reverse, a
    // listed name that the table no longer has. A name must stand in only one of the two lists for
    // the sum to be right.
    EXPECT_EQ(table.size(), memory_only.size() + slow.size());
    for (const auto& c : table) {
        if (auto it = slow.find(c.name); it != slow.end()) {
            EXPECT_FALSE(c.on_ui_thread) << c.name << " reaches " << it->second << " but runs on the UI thread";
        } else {
            // For these commands the thread is not checked: being in memory_only permits the UI
            // thread but does not demand it.
            EXPECT_TRUE(memory_only.contains(c.name)) << c.name << ": say what it reaches";
        }
    }
}

}  // namespace

namespace {

// A task that throws ends only itself: the process lives on and the tasks
// queued behind it in its lane still run.
TEST(SerialLanes, ATaskThatThrowsStopsNothingElse) {
    // Neither the pool nor the lanes are ever destroyed, so a worker that is still finishing when
    // the test returns keeps valid objects to work with.
    static auto* pool = new kelo_desktop_lib::TaskPool();
    static auto& lanes = *new kelo_desktop_lib::SerialLanes(*pool);  // outlives its runners
    auto after = std::make_shared<std::promise<void>>();
    auto ran = after->get_future();
    // An exception that leaves a thread's function ends the process through std::terminate, so it
    // has to be caught around the task. The second task shares the lane, so it can run only if the
    // lane carries on after the throw.
    lanes.spawn("x", [] { throw std::runtime_error("boom"); });
    lanes.spawn("x", [after] { after->set_value(); });
    // Thrown on the pool directly, without a lane, and as an int: a handler for std::exception
    // alone would not catch it.
    pool->spawn([] { throw 7; });
    EXPECT_EQ(ran.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(SerialLanes, KeepOrderWithinALaneAndRunLanesConcurrently) {
    static auto* pool = new kelo_desktop_lib::TaskPool();
    static auto& lanes = *new kelo_desktop_lib::SerialLanes(*pool);  // outlives its runners
    // Whatever the tasks touch is shared with them: they may still be
    // finishing on their workers when this test has seen their signal.
    struct Shared {
        std::mutex m;
        std::vector<int> seen;
        // blocker_started tells the test that lane \"b\" is occupied, release lets that lane go
        // on, and done reports the last task of lane \"a\".
        std::promise<void> blocker_started, release, done;
    };
    auto shared = std::make_shared<Shared>();
    auto release_future = shared->release.get_future().share();
    // Lane "b" is blocked; lane "a" must still make progress, in order.
    lanes.spawn("b", [shared, release_future] {
        shared->blocker_started.set_value();
        release_future.wait();
    });
    // Without this wait lane \"a\" might finish before the blocker had begun, and the test would
    // pass without the lanes ever overlapping.
    shared->blocker_started.get_future().wait();
    auto done = shared->done.get_future();
    for (int i = 0; i < 200; ++i) {
        lanes.spawn("a", [shared, i] {
            std::lock_guard lock(shared->m);
            shared->seen.push_back(i);
            // In order, 199 is the last task, so all 200 numbers are present when done is set. If
            // it ran early, the list would be short or out of order and the comparison would fail.
            if (i == 199) shared->done.set_value();
        });
    }
    done.wait();
    // Lane \"b\" is let go only after lane \"a\" has finished. If one lane could hold up another,
    // done would never be set and the wait above would not end.
    shared->release.set_value();
    std::vector<int> want(200);
    std::iota(want.begin(), want.end(), 0);
    // The last task sets done while it still holds the mutex, so taking the lock here waits for it
    // to leave before the list is read.
    std::lock_guard lock(shared->m);
    const auto& seen = shared->seen;
    EXPECT_EQ(seen, want);
}

}  // namespace

namespace {

TEST(TaskPool, SequentialShortTasksReuseThreadsAndBlockedOnesDoNotStarve) {
    static auto* pool = new kelo_desktop_lib::TaskPool();
    // Each task owns a share of its promise: set_value may still be running
    // on the worker after the waiter has woken and moved on.
    auto signal = [] { return std::make_shared<std::promise<void>>(); };
    // Waiting for each task before the next is spawned means there is never a need for many
    // threads at once. A pool that started a thread per task would have far more workers than
    // core_threads after 500 rounds.
    for (int i = 0; i < 500; ++i) {
        auto done = signal();
        auto finished = done->get_future();
        pool->spawn([done] { done->set_value(); });
        finished.wait();
    }
    EXPECT_LE(pool->workers(), kelo_desktop_lib::TaskPool::core_threads);

    // Ten tasks block; one more still runs.
    std::promise<void> release;
    auto gate = release.get_future().share();
    // Ten blocked tasks are more than the core threads, so the next one can run only if the pool
    // adds a thread. Each task holds its own copy of the shared future, which stays valid after
    // the promise has gone out of scope.
    for (int i = 0; i < 10; ++i) pool->spawn([gate] { gate.wait(); });
    auto ran = signal();
    auto running = ran->get_future();
    pool->spawn([ran] { ran->set_value(); });
    EXPECT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Frees the ten workers, which would otherwise stay blocked in this pool, as it is never
    // destroyed.
    release.set_value();
}

// The pool owns its threads: destroying it returns only once every task that
// had started has returned, beyond the core threads too.
TEST(TaskPool, DestroyingJoinsEveryThreadAfterItsTask) {
    constexpr int kTasks = 8;  // more than the core threads: the supervisor starts the rest
    // The counters are declared outside the block that holds the pool, so they outlive every
    // worker that updates them by reference.
    std::atomic<int> finished{0};
    std::atomic<int> started{0};
    {
        kelo_desktop_lib::TaskPool pool;
        for (int i = 0; i < kTasks; ++i)
            pool.spawn([&] {
                ++started;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ++finished;
            });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The pool promises to wait only for tasks that have started, so all 8 must be under way
        // before the block ends. The limit of 5 seconds turns a pool that does not grow into a
        // failure and not a hang.
        while (started < kTasks && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(started, kTasks);
    }
    // Tasks sleep 200 ms after counting themselves as started, so the last to start is normally
    // still asleep when the block ends. The count can be relied on to be 8 here only because the
    // destructor joins the threads.
    EXPECT_EQ(finished, kTasks);
}

}  // namespace
