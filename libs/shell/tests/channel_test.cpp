// Channel numbering, queueing and back-pressure accounting, without a window.
#include <gtest/gtest.h>

#include <kelo/shell/channel.hpp>
#include <kelo/shell/flow.hpp>

#include <map>
#include <thread>
#include <vector>

#include "channel_registry.hpp"
#include "outbox.hpp"

namespace {

using kelo_shell::Channel;
using kelo_shell::kMaxHighWatermark;
using kelo_shell::kMinHighWatermark;
using kelo_shell::detail::ChannelRegistry;
using kelo_shell::detail::Outbox;
using json = nlohmann::json;

// Each script of a batch is "window.__kelo&&__kelo._m([items])".
json items_of(const std::string& script) {
    const auto open = script.find("_m(");
    return script.empty() ? json::array() : json::parse(script.substr(open + 3, script.size() - open - 4));
}

// The items of every script of a batch, in order.
json items_of(const kelo_shell::detail::OutboxBatch& batch) {
    json all = json::array();
    for (const auto& part : batch)
        for (auto& item : items_of(part.script)) all.push_back(item);
    return all;
}

struct Fixture : ::testing::Test {
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>(nullptr);
    ChannelRegistry registry;
    Channel channel(std::uint64_t id) { return Channel(registry.open(id), outbox); }
};

using ChannelOrder = Fixture;

TEST_F(ChannelOrder, ConcurrentSendersGetGaplessNumbersInQueueOrder) {
    const Channel a = channel(7), b = channel(9);
    constexpr int kPerThread = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const std::vector<std::uint8_t> chunk(16, static_cast<std::uint8_t>(t));
            for (int i = 0; i < kPerThread; ++i) {
                const Channel& ch = (t % 2) ? b : a;
                if (i % 3 == 0) ch.send_bytes(chunk);
                else ch.send_json({{"t", t}, {"i", i}});
            }
        });
    for (auto& th : threads) th.join();

    const auto batch = outbox->take();
    // Per channel: every number once, and in queue order; per thread: its own
    // messages in the order it sent them.
    std::map<std::uint64_t, std::vector<std::uint64_t>> seqs;
    std::map<int, int> last_i;
    for (const auto& item : items_of(batch)) {
        ASSERT_EQ(item[0], 1);
        seqs[item[1].get<std::uint64_t>()].push_back(item[2].get<std::uint64_t>());
        const int t = item[3]["t"], i = item[3]["i"];
        EXPECT_GT(i, last_i.contains(t) ? last_i[t] : -1);
        last_i[t] = i;
    }
    // Byte chunks may have joined into fewer messages, but every byte is there.
    std::map<std::uint64_t, std::size_t> byte_counts;
    for (const auto& part : batch)
        for (const auto& m : part.bytes) {
            seqs[m.channel].push_back(m.seq);
            byte_counts[m.channel] += m.data.size();
        }
    ASSERT_EQ(seqs.size(), 2u);
    const std::size_t byte_sends = 2 * ((kPerThread + 2) / 3);
    for (auto& [id, numbers] : seqs) {
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(byte_counts[id], byte_sends * 16) << id;
        ASSERT_GE(numbers.size(), 2u * kPerThread - byte_sends) << id;
        for (std::size_t k = 0; k < numbers.size(); ++k) ASSERT_EQ(numbers[k], k) << id;
    }
    EXPECT_TRUE(outbox->take().empty());
}

TEST_F(ChannelOrder, EventsAndMessagesShareOneScriptAndKeepTheirOrder) {
    const Channel ch = channel(3);
    outbox->push_event("menu", "new-host");
    ch.send_json("a");
    outbox->push_event("forward-stopped", {{"id", "x"}, {"reason", nullptr}});
    ch.send_json({{"bad", std::string("\xff")}});  // invalid UTF-8 must not throw
    const auto items = items_of(outbox->take());
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], json::parse(R"([0,"menu","new-host"])"));
    EXPECT_EQ(items[1], json::parse(R"([1,3,0,"a"])"));
    EXPECT_EQ(items[2][1], "forward-stopped");
    EXPECT_EQ(items[3][2], 1);
}

TEST_F(ChannelOrder, WaitingBytesJoinInOrderUntilAnotherItemOrTheSizeLimit) {
    using kelo_shell::detail::kMaxJoinedBytes;
    const Channel a = channel(1), b = channel(2);
    const auto bytes = [](std::size_t n, std::uint8_t first) {
        std::vector<std::uint8_t> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
        return v;
    };
    a.send_bytes(bytes(3, 0));
    b.send_bytes(bytes(2, 100));  // another channel does not split a's message
    a.send_bytes(bytes(4, 3));
    a.send_bytes({});
    b.send_json("closed");  // what a sends later must not overtake it
    a.send_bytes(bytes(5, 7));
    a.send_bytes(bytes(kMaxJoinedBytes - 5, 12));  // fills the message exactly
    a.send_bytes(bytes(1, 0));                     // does not fit: a message of its own

    auto batch = outbox->take();
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(items_of(batch), json::parse(R"([[1,2,1,"closed"]])"));
    EXPECT_FALSE(batch[1].script.empty());
    struct Expected {
        std::uint64_t channel, seq;
        std::vector<std::uint8_t> data;
    };
    std::vector<std::uint8_t> full = bytes(5, 7), rest = bytes(kMaxJoinedBytes - 5, 12);
    full.insert(full.end(), rest.begin(), rest.end());
    const std::vector<std::vector<Expected>> runs = {
        {{1, 0, bytes(7, 0)}, {2, 0, bytes(2, 100)}}, {}, {{1, 1, full}, {1, 2, bytes(1, 0)}}};
    for (std::size_t r = 0; r < runs.size(); ++r) {
        ASSERT_EQ(batch[r].bytes.size(), runs[r].size()) << r;
        for (std::size_t i = 0; i < runs[r].size(); ++i) {
            EXPECT_EQ(batch[r].bytes[i].channel, runs[r][i].channel) << r << ' ' << i;
            EXPECT_EQ(batch[r].bytes[i].seq, runs[r][i].seq) << r << ' ' << i;
            EXPECT_EQ(batch[r].bytes[i].data, runs[r][i].data) << r << ' ' << i;
        }
    }

    // What was handed over is gone: the next chunk starts a new message.
    a.send_bytes(bytes(1, 9));
    batch = outbox->take();
    ASSERT_EQ(batch.size(), 1u);
    ASSERT_EQ(batch[0].bytes.size(), 1u);
    EXPECT_EQ(batch[0].bytes[0].seq, 3u);
}

TEST_F(ChannelOrder, ClosedOrReplacedPageChannelsDropMessages) {
    const Channel ch = channel(5), other = channel(6);
    registry.close(5);
    EXPECT_FALSE(ch.send_json(1));
    EXPECT_FALSE(ch.send_bytes(std::vector<std::uint8_t>(3)));
    EXPECT_TRUE(other.send_json(1));
    registry.close_all();  // the page was reloaded
    EXPECT_FALSE(other.send_json(2));
    // Asking again for an id after a reload starts a fresh channel.
    EXPECT_TRUE(channel(6).send_json(3));
    const auto items = items_of(outbox->take());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], json::parse("[1,6,0,3]"));
}

TEST_F(ChannelOrder, RunsOfBytesAndScriptsLeaveInTheOrderTheyWereQueued) {
    // A terminal's last output on its byte channel, then its end on the event channel.
    const Channel data = channel(1), events = channel(2);
    data.send_bytes(std::vector<std::uint8_t>{'a'});
    data.send_bytes(std::vector<std::uint8_t>{'b'});
    events.send_json("closed");
    outbox->push_event("menu", "palette");
    data.send_bytes(std::vector<std::uint8_t>{'c'});
    const auto batch = outbox->take();
    ASSERT_EQ(batch.size(), 3u);
    ASSERT_EQ(batch[0].bytes.size(), 1u);  // the two chunks joined
    EXPECT_TRUE(batch[0].script.empty());
    EXPECT_EQ(batch[0].bytes[0].data, (std::vector<std::uint8_t>{'a', 'b'}));
    EXPECT_EQ(items_of(batch[1].script), json::parse(R"([[1,2,0,"closed"],[0,"menu","palette"]])"));
    EXPECT_TRUE(batch[1].bytes.empty());
    ASSERT_EQ(batch[2].bytes.size(), 1u);
    EXPECT_EQ(batch[2].bytes[0].seq, 1u);
}

using BackPressure = Fixture;

TEST_F(BackPressure, BehindAboveHighResumesOnceAtLow) {
    const Channel ch = channel(1);
    int resumed = 0;
    ch.on_resume([&] { ++resumed; });
    const std::vector<std::uint8_t> chunk(64 * 1024);
    std::uint64_t sent = 0;
    while (!ch.behind()) {
        ASSERT_TRUE(ch.send_bytes(chunk));
        sent += chunk.size();
    }
    // Before the page has shown its pace, the marks are the smallest ones.
    EXPECT_GT(sent, kMinHighWatermark);
    EXPECT_LE(sent, kMinHighWatermark + chunk.size());

    // Acks that leave the backlog above the low mark announce nothing.
    registry.ack(1, sent - kMinHighWatermark / 4 - 1);
    EXPECT_FALSE(ch.behind());
    EXPECT_EQ(resumed, 0);
    registry.ack(1, 1);
    EXPECT_EQ(resumed, 1);
    registry.ack(1, 1000);
    EXPECT_EQ(resumed, 1);
}

TEST_F(BackPressure, AcksBeyondWhatWasSentAreClamped) {
    kelo_shell::ByteFlow flow;
    flow.on_sent(100);
    EXPECT_FALSE(flow.on_acked(1'000'000));
    EXPECT_EQ(flow.backlog(), 0u);
    flow.on_sent(kMinHighWatermark + 1);
    EXPECT_TRUE(flow.behind());  // the earlier excess ack hides nothing
}

// The page acknowledges `rate` bytes per second in 32 KiB batches for `span`,
// the producer keeping it busy; answers the flow's high mark afterwards.
static std::uint64_t high_after(kelo_shell::ByteFlow& flow, kelo_shell::ByteFlow::Clock::time_point& now,
                                double rate, std::chrono::milliseconds span) {
    constexpr std::uint64_t kBatch = 32 * 1024;
    const auto step = std::chrono::duration_cast<kelo_shell::ByteFlow::Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(kBatch) / rate));
    for (auto end = now + span; now < end; now += step) {
        while (flow.backlog() < flow.high_mark()) flow.on_sent(kBatch);
        flow.on_acked(kBatch, now);
    }
    return flow.high_mark();
}

TEST_F(BackPressure, MarksFollowThePagesPaceWithinBounds) {
    kelo_shell::ByteFlow flow;
    auto now = kelo_shell::ByteFlow::Clock::now();
    // About a tenth of a second of what the page drains, between the bounds.
    struct Case {
        double rate;
        std::uint64_t low, high;
    } cases[] = {
        {2.5e6, 220'000, 280'000},                   // a flood of short lines: the smallest mark
        {8e6, 700'000, 900'000},                     // in between
        {40e6, kMaxHighWatermark, kMaxHighWatermark},  // plain text: capped
        {1e6, kMinHighWatermark, kMinHighWatermark},   // slow again: back down
    };
    for (const auto& c : cases) {
        const auto high = high_after(flow, now, c.rate, std::chrono::seconds(1));
        EXPECT_GE(high, c.low) << c.rate;
        EXPECT_LE(high, c.high) << c.rate;
        EXPECT_EQ(flow.low_mark(), high / 4);
    }
    // A pause of the page is idle time, not a slow pace: the mark stays.
    const auto before = flow.high_mark();
    now += std::chrono::seconds(5);
    flow.on_sent(32 * 1024);
    flow.on_acked(32 * 1024, now);
    EXPECT_EQ(flow.high_mark(), before);
}

TEST_F(BackPressure, ClosingWakesAWaitingProducer) {
    const Channel ch = channel(2);
    ch.send_bytes(std::vector<std::uint8_t>(kMinHighWatermark + 1));
    ASSERT_TRUE(ch.behind());
    bool woken = false;
    ch.on_resume([&] { woken = true; });
    registry.close(2);
    EXPECT_TRUE(woken);
    EXPECT_FALSE(ch.behind());
    EXPECT_FALSE(ch.send_bytes(std::vector<std::uint8_t>(1)));
}

}  // namespace
