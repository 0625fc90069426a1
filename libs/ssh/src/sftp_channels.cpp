#include "sftp_channels.hpp"

#include "sftp_client_core.hpp"

#include <algorithm>
#include <cmath>
#include <future>

namespace kelo_ssh::sftp::detail {

namespace {

// What one connection's thread moves, in bytes a second (libssh decrypts
// every channel on it): more channels than carry this add nothing.
constexpr double kThreadRate = 200e6;

// Channels wanted over what the measured rate fills: one more channel is
// opened only while the ones in use run at least half full.
constexpr double kLaneHeadroom = 2.0;

// Round trips timed to measure the path; the shortest counts.
constexpr int kProbes = 3;

// The receive window a download has on the way: what is left of it when
// it is topped up.
constexpr std::uint64_t kDownloadWindow = kReceiveWindow - kCreditAfter;

}  // namespace

std::size_t channels_for(std::chrono::microseconds rtt, std::uint64_t window, std::optional<double> rate) {
    if (window == 0) return 1;
    double seconds = static_cast<double>(rtt.count()) / 1e6;
    double carried = static_cast<double>(window) / seconds;  // bytes a second, one channel
    double wanted = std::ceil(kThreadRate / carried);
    if (rate) wanted = std::min(wanted, std::ceil(kLaneHeadroom * *rate * seconds / static_cast<double>(window)));
    return static_cast<std::size_t>(std::clamp(wanted, 1.0, static_cast<double>(kMostChannels)));
}

std::size_t Channels::wanted(Direction way) {
    if (!rtt_) {
        auto shortest = std::chrono::microseconds::max();
        for (int i = 0; i < kProbes; ++i) {
            auto start = std::chrono::steady_clock::now();
            if (!first().realpath(".")) return 1;
            shortest = std::min(shortest, std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - start));
        }
        rtt_ = shortest;
        flight_->set_rtt(shortest);
    }
    if (fixed_ != 0) return fixed_;
    // Files of a tree each wait round trips of their own, whatever the link
    // carries: they go over every channel the path asks for. A large file
    // takes on only as many as `useful` says.
    return channels_for(*rtt_, window(way));
}

std::uint64_t Channels::window(Direction way) const {
    return way == Direction::upload ? first().send_window() : kDownloadWindow;
}

std::size_t Channels::useful(Direction way) const {
    if (fixed_ != 0) return fixed_;
    auto rtt = flight_->rtt();
    auto rate = flight_->rate();
    if (!rtt || !rate) return 1;
    return channels_for(*rtt, window(way), rate);
}

std::vector<const Client*> Channels::for_transfer(Direction way, const Connection& conn) {
    std::lock_guard opening(open_mu_);
    std::size_t wanted = this->wanted(way);
    std::size_t have = 1;
    {
        std::lock_guard lock(mu_);
        for (const auto& c : more_) have += c.ended() ? 0 : 1;
    }
    // Channels that end one after another are not opened again without end.
    if (opened_ >= 2 * kMostChannels) refused_ = true;
    if (wanted > have && !refused_) {
        // The channels open side by side; one the server refuses (it allows
        // fewer sessions) ends the trying for good.
        std::vector<std::future<std::expected<Client, ConnectError>>> opened;
        for (std::size_t i = have; i < wanted; ++i)
            opened.push_back(std::async(std::launch::async, [&] { return conn.open_sftp(times_); }));
        for (auto& f : opened) {
            auto client = f.get();
            if (!client) {
                refused_ = true;
                continue;
            }
            ++opened_;
            client->use_flight(flight_);
            std::lock_guard lock(mu_);
            // Once closed, a late channel ends as its client goes.
            if (!closed_) more_.push_back(std::move(*client));
        }
    }
    std::lock_guard lock(mu_);
    std::vector<const Client*> out{&first_};
    for (const auto& c : more_)
        if (out.size() < wanted && !c.ended()) out.push_back(&c);
    return out;
}

void Channels::close() {
    std::vector<const Client*> all;
    {
        std::lock_guard lock(mu_);
        closed_ = true;
        all.push_back(&first_);
        for (const auto& c : more_) all.push_back(&c);
    }
    for (const auto* c : all) c->close();
}

}  // namespace kelo_ssh::sftp::detail
