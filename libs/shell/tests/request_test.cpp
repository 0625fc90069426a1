// Answering a request: once, from any thread, and never left pending.
#include <gtest/gtest.h>

#include <glib.h>

#include <kelo/shell/request.hpp>

#include <thread>
#include <vector>

#include "request_state.hpp"

namespace {

using kelo_shell::Request;
using kelo_shell::detail::RequestState;
using json = nlohmann::json;

// Plays the main thread: owns the default main context, as the running loop does.
struct MainThread : ::testing::Test {
    // Fails if another thread owns the context. Ownership decides the delivery: a reply on this
    // thread arrives at once, one from a worker waits for drain().
    void SetUp() override { ASSERT_TRUE(g_main_context_acquire(g_main_context_default())); }
    void TearDown() override { g_main_context_release(g_main_context_default()); }
    void drain() {
        // FALSE means do not block, so the loop ends as soon as nothing is ready. It does not wait
        // for workers; join them first.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    // The callback holds `this`, so no copy of the request may outlive the fixture. The answer
    // arrives as JSON text and is stored with the thread it was delivered on.
    Request make(const char* name) {
        return Request(std::make_shared<RequestState>(name, "{}", [this](const std::string& answer) {
            answers.push_back({json::parse(answer), std::this_thread::get_id()});
        }));
    }
    struct Answer {
        json value;
        std::thread::id thread;
    };
    // Has no lock, which relies on answers being delivered on the main thread only.
    std::vector<Answer> answers;
};

TEST_F(MainThread, FirstReplyWinsAndIsDeliveredAtOnce) {
    const Request r = make("host_save");
    EXPECT_TRUE(r.reply_err(json{{"code", "invalid"}, {"message", "La etiqueta es obligatoria"}}));
    EXPECT_FALSE(r.reply_ok(42));
    EXPECT_TRUE(r.answered());
    // There is no drain() before this check, so it passes only if the reply was delivered inside
    // reply_err.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].value, json::parse(R"({"err":{"code":"invalid","message":"La etiqueta es obligatoria"}})"));
}

TEST_F(MainThread, RepliesFromWorkersReachTheMainThread) {
    const Request r = make("sftp_list");
    std::thread worker([r] { EXPECT_TRUE(r.reply_ok(json::array({"a", "b"}))); });
    // After the join the reply has surely been made, so an empty list means it is queued, not
    // late.
    worker.join();
    EXPECT_TRUE(answers.empty());  // not delivered on the worker
    drain();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].value, json::parse(R"({"ok":["a","b"]})"));
    EXPECT_EQ(answers[0].thread, std::this_thread::get_id());
}

TEST_F(MainThread, ConcurrentRepliesAnswerOnce) {
    const Request r = make("race");
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([r, i] { r.reply_ok(i); });
    for (auto& t : threads) t.join();
    drain();
    // Which of the eight replies wins is not fixed, so only the count is checked.
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(MainThread, DroppedUnansweredRequestAnswersWithAnErrorText) {
    {
        // Both copies here and the one in the thread are gone at the closing brace; losing the
        // last one is what produces the error answer.
        const Request r = make("session_open_ssh");
        const Request copy = r;
        std::thread([copy] {}).join();  // a task that forgot to answer
    }
    drain();
    ASSERT_EQ(answers.size(), 1u);
    // The error is a plain text that names the command, not an object with a code as in the first
    // test.
    ASSERT_TRUE(answers[0].value["err"].is_string());
    EXPECT_NE(answers[0].value["err"].get<std::string>().find("session_open_ssh"), std::string::npos);
}

}  // namespace
