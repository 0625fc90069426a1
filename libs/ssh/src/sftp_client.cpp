/*
 * Turns file and folder calls into SFTP requests and their replies into results. A call builds a
 * request under a fresh id, `ClientCore` queues it for the task on the I/O thread, and `receive`
 * blocks on the future until that task answers. Single operations wait for each reply in turn,
 * while `RemoteFile` keeps many reads or writes on the way in `pending_`, ordered by offset, each
 * with a share of the connection's flight. Once `end` has recorded why the session ended, queued
 * and later requests fail with that reason instead of waiting.
 */
#include "kelo/ssh/sftp_client.hpp"

#include "sftp_client_core.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kelo_ssh::sftp {

using detail::Answer;
using detail::ClientCore;
using detail::Request;

namespace {

// Requests of one open file in flight at once: enough to fill a far path
// (64 requests of the server's largest size is 16 MiB against the usual
// limits), as OpenSSH's own client keeps.
constexpr std::size_t kInFlight = 64;

// Entries one listing may hold: far above any real folder, and a bound on
// what a server that never ends its listing can make us keep.
constexpr std::size_t kMaxEntries = 1'000'000;

const ClientError kUnexpected{detail::kUnexpectedText};

// Why a read or write of a file whose transfer has stopped did not go.
constexpr const char* kStoppedText = "la transferencia se detuvo";

// A reply with the packet it was read from (a data reply points into it).
struct Received {
    wire::Bytes packet;
    wire::Reply reply;
};

// Blocks until the request is answered. Two failures come back the same way: no reply at all, with
// the session's reason, and a reply that does not decode. A refusal by the server is still a
// success here; `expect` and `expect_ok` sort that out.
ClientResult<Received> receive(std::future<Answer> future) {
    Answer answer = future.get();
    if (!answer) return std::unexpected(answer.error());
    auto reply = wire::decode_reply(*answer);
    if (!reply) return std::unexpected(ClientError{reply.error()});
    return Received{std::move(*answer), std::move(*reply)};
}

// An OK status ends up as `kUnexpected` too: it says nothing went wrong, but the caller was due a
// body of another kind.
ClientError status_error(const wire::Body& body) {
    if (const auto* s = std::get_if<wire::Status>(&body); s && s->code != wire::kOk)
        return ClientError{wire::status_text(*s)};
    return kUnexpected;
}

// The body of the expected kind; a status instead is the server's refusal.
template <class T>
ClientResult<T> expect(ClientResult<Received>&& received) {
    if (!received) return std::unexpected(received.error());
    if (auto* body = std::get_if<T>(&received->reply.body)) return std::move(*body);
    return std::unexpected(status_error(received->reply.body));
}

// Only an OK status passes. End of file counts as a failure here, so callers for whom it is a
// normal end test `is_eof` first.
ClientResult<void> expect_ok(const ClientResult<Received>& received) {
    if (!received) return std::unexpected(received.error());
    const auto* s = std::get_if<wire::Status>(&received->reply.body);
    if (s && s->code == wire::kOk) return {};
    return std::unexpected(status_error(received->reply.body));
}

bool is_eof(const wire::Body& body) {
    const auto* s = std::get_if<wire::Status>(&body);
    return s && s->code == wire::kEof;
}

ClientResult<void> close_handle(ClientCore& core, const std::string& handle) {
    return expect_ok(receive(core.call([&](std::uint32_t id) { return wire::close(id, handle); })));
}

// Without a promise nobody learns the outcome, so this never blocks and suits destructors. If the
// session has already ended, `send` just drops the request.
void close_handle_unanswered(ClientCore& core, const std::string& handle) {
    std::uint32_t id = core.next_id();
    core.send(Request{id, wire::close(id, handle), nullptr});
}

// A directory handle, closed without waiting unless closed on purpose.
class DirHandle {
public:
    DirHandle(ClientCore& core, std::string handle) : core_(core), handle_(std::move(handle)) {}
    ~DirHandle() {
        if (open_) close_handle_unanswered(core_, handle_);
    }
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;

    const std::string& handle() const { return handle_; }
    ClientResult<void> close() {
        // Cleared before the request goes, so the destructor does not send a second close even
        // when this one fails.
        open_ = false;
        return close_handle(core_, handle_);
    }

private:
    ClientCore& core_;
    std::string handle_;
    bool open_ = true;
};

}  // namespace

// ---- ClientCore

namespace detail {

void ClientCore::send(std::vector<Request> requests) {
    for (auto& r : requests) send(std::move(r));
}

void ClientCore::send(Request r) {
    // Copied before `r` is moved into the queue: if the queue refuses the request, its promise
    // must still be answered or the caller would wait forever.
    AnswerPromise answer = r.answer;
    if (inbox_.push(std::move(r)) || !answer) return;
    // `end` sets `ended_` under this lock before it closes the inbox, so a refused push finds the
    // reason already there.
    std::lock_guard lock(mu_);
    answer->set_value(std::unexpected(*ended_));
}

std::shared_future<void> ClientCore::close() {
    // The flag is set before the ring, so the task that wakes up finds it in `take`.
    close_ = true;
    inbox_.ring();
    return closed_future_;
}

// Does not wait: the future dropped here comes from a promise, and destroying such a future does
// not block.
void ClientCore::handles_gone() { (void)close(); }

// A limit of 0 means none was named and gives the default; others are capped, so 4 MiB becomes 1
// MiB while 256 KiB stays. A packet limit no larger than the overhead is ignored, which also keeps
// the subtraction below from wrapping around.
void ClientCore::use_limits(const wire::Limits& limits) {
    auto size = [&](std::uint64_t asked) {
        if (asked == 0) return kDefaultRequestSize;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(asked, kLargestRequestSize));
    };
    read_size_ = size(limits.max_read);
    write_size_ = size(limits.max_write);
    // A write request carries its header beside the data.
    if (limits.max_packet > wire::kRequestOverhead)
        write_size_ = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(write_size_, limits.max_packet - wire::kRequestOverhead));
}

void ask_limits(ClientCore& core) {
    const auto& offered = core.extensions();
    if (std::find(offered.begin(), offered.end(), wire::kLimitsExtension) == offered.end()) return;
    auto received = receive(core.call([](std::uint32_t id) { return wire::limits(id); }));
    if (!received) return;
    // The reply holds only an offset and a size, so the limits are decoded out of
    // `received->packet`, which has to stay alive until then.
    const auto* reply = std::get_if<wire::Extended>(&received->reply.body);
    if (!reply) return;
    if (auto limits = wire::decode_limits(std::span(received->packet).subspan(reply->offset, reply->size)))
        core.use_limits(*limits);
}

ClientCore::Taken ClientCore::take() { return {inbox_.take(), close_}; }

void ClientCore::end(const ClientError& why) {
    {
        std::lock_guard lock(mu_);
        // The first reason stands. Returning here also keeps `closed_` from being set twice, which
        // would throw.
        if (ended_) return;
        ended_ = why;
    }
    // Promises are answered outside the lock, and `closed_` comes last, so whoever waits in
    // `close` returns after the queued requests have had their answer.
    for (auto& r : inbox_.close())
        if (r.answer) r.answer->set_value(std::unexpected(why));
    closed_.set_value();
}

}  // namespace detail

// ---- RemoteFile

RemoteFile::RemoteFile(std::shared_ptr<ClientCore> core, std::string handle)
    : core_(std::move(core)), handle_(std::move(handle)) {}

RemoteFile::~RemoteFile() {
    if (!core_) return;
    // Whatever of this file has not gone yet never goes.
    abandoned_->store(true);
    // Comes after the flag is set: the counter is raised with release order, so a task that reads
    // the new count also sees the flag. The close below carries no such flag and is therefore not
    // dropped with the rest.
    core_->abandoned();
    if (open_) close_handle_unanswered(*core_, handle_);
}

// ---- reading

void RemoteFile::send_reads() {
    // Tops up the reads on the way until `kInFlight` are pending, the end is reached or the flight
    // has no room. They are gathered and queued in one go.
    std::vector<Request> requests;
    while (!at_end_ && pending_.size() < kInFlight) {
        std::uint64_t length = core_->read_size();
        if (range_end_) {
            if (next_offset_ >= *range_end_) break;
            length = std::min<std::uint64_t>(length, *range_end_ - next_offset_);
        } else if (expected_end_) {
            // Up to the expected size and one byte past it, no further.
            if (next_offset_ > *expected_end_) break;
            // The extra byte shows whether the file has grown. With an expected size of 100000 and
            // requests of 32768, the fourth starts at 98304 and asks for 1697 bytes: the 1696
            // expected and one more.
            length = std::min<std::uint64_t>(length, *expected_end_ + 1 - next_offset_);
        }
        // Waits for room only with nothing on its way: otherwise the data
        // coming is taken first.
        bool idle = pending_.empty() && requests.empty();
        // `take` may block until there is room, and `stop_` lets it give up. `try_take` returns at
        // once, since replies already on the way can be consumed meanwhile.
        auto charge = idle ? core_->flight()->take(length, stop_) : core_->flight()->try_take(length);
        if (!charge) break;
        std::uint32_t id = core_->next_id();
        auto answer = std::make_shared<std::promise<Answer>>();
        // Kept in file order, so the front of `pending_` is always the next data `take_read` has
        // to hand out.
        pending_.push_back({next_offset_, static_cast<std::uint32_t>(length), answer->get_future()});
        requests.emplace_back(id, wire::read(id, handle_, next_offset_, static_cast<std::uint32_t>(length)), answer,
                              std::move(*charge), abandoned_);
        next_offset_ += length;
    }
    if (!requests.empty()) core_->send(std::move(requests));
}

// Takes the oldest reply: its data goes to `carried_`. The data is handed out
// in the order of the file, so after a short answer the requests beyond it
// are given up and asked again from where the data stopped.
ClientResult<void> RemoteFile::take_read() {
    Pending p = std::move(pending_.front());
    pending_.pop_front();
    auto received = receive(std::move(p.answer));
    if (!received) {
        // Dropping the futures gives up the later requests; their replies may still come, but
        // nobody reads them.
        pending_.clear();
        return std::unexpected(received.error());
    }
    const auto* data = std::get_if<wire::Data>(&received->reply.body);
    if (!data) {
        pending_.clear();
        if (is_eof(received->reply.body)) {
            at_end_ = true;
            return {};
        }
        return std::unexpected(status_error(received->reply.body));
    }
    // More data than asked for would overlap the range of the next request, so the reply is
    // refused as malformed.
    if (data->size > p.length) {
        pending_.clear();
        return std::unexpected(ClientError{wire::kMalformed});
    }
    // Copied out because the packet goes away with `received` at the end of this call.
    carried_.assign(received->packet.begin() + static_cast<std::ptrdiff_t>(data->offset),
                    received->packet.begin() + static_cast<std::ptrdiff_t>(data->offset + data->size));
    carried_at_ = 0;
    std::uint64_t reached = p.offset + data->size;
    // True for the request that reached one byte past the expected size.
    bool last_expected = !range_end_ && expected_end_ && p.offset + p.length == *expected_end_ + 1;
    if (range_end_ && reached == *range_end_) {
        at_end_ = true;
    } else if (data->size == p.length) {
        // The byte past the expected size came: the file is longer.
        if (last_expected) expected_end_.reset();
    } else if (data->size == 0 || (expected_end_ && reached == *expected_end_)) {
        // An empty answer has to count as the end, or the same offset would be asked for again and
        // again. In the example of 100000 bytes, 1696 of the 1697 asked for bring `reached` to the
        // expected size and end the file without another round trip.
        at_end_ = true;
        pending_.clear();
    } else {
        pending_.clear();
        // If 32768 bytes were asked for at offset 0 and 10000 came, the next request starts at
        // 10000. Keeping the later replies would leave a gap in the data.
        next_offset_ = reached;
    }
    return {};
}

// Fills the whole buffer unless the data ends first, so a short count, or 0, means the end. On an
// error the bytes already copied by this call are not reported.
ClientResult<std::size_t> RemoteFile::read(std::span<std::uint8_t> buffer) {
    std::size_t got = 0;
    while (got < buffer.size()) {
        if (carried_at_ < carried_.size()) {
            std::size_t n = std::min(buffer.size() - got, carried_.size() - carried_at_);
            std::memcpy(buffer.data() + got, carried_.data() + carried_at_, n);
            carried_at_ += n;
            got += n;
            continue;
        }
        // Looked at only once `carried_` is used up, because `take_read` can set `at_end_`
        // together with the last data.
        if (at_end_) break;
        send_reads();
        // Nothing is on the way and nothing could be sent: either the transfer was stopped, which
        // is an error, or the range or expected size has been covered.
        if (pending_.empty()) {
            if (stop_ && stop_->load()) return std::unexpected(ClientError{kStoppedText});
            break;
        }
        if (auto taken = take_read(); !taken) return std::unexpected(taken.error());
    }
    return got;
}

// ---- writing

ClientResult<void> RemoteFile::send_write(std::span<const std::uint8_t> bytes) {
    // Blocks while the flight is full, which holds the writer to the pace of the link. No charge
    // means the wait was given up, and nothing has been queued.
    auto charge = core_->flight()->take(bytes.size(), stop_);
    if (!charge) return std::unexpected(ClientError{kStoppedText});
    std::uint32_t id = core_->next_id();
    auto answer = std::make_shared<std::promise<Answer>>();
    pending_.push_back({next_offset_, static_cast<std::uint32_t>(bytes.size()), answer->get_future()});
    core_->send(Request{id, wire::write(id, handle_, next_offset_, bytes), std::move(answer), std::move(*charge),
                        abandoned_});
    next_offset_ += bytes.size();
    return {};
}

// Collects the answers of the oldest writes: those ready, those beyond the
// requests allowed in flight, or (`all`) every one, each told to `each`. The
// bytes confirmed.
ClientResult<std::uint64_t> RemoteFile::confirm(bool all, const std::function<void(std::uint64_t)>& each) {
    std::uint64_t confirmed = 0;
    while (!pending_.empty()) {
        auto& oldest = pending_.front();
        // With 65 writes pending this waits for the oldest and leaves 64; below that it only
        // collects answers that are ready.
        bool wait = all || pending_.size() > kInFlight;
        if (!wait && oldest.answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) break;
        auto done = expect_ok(receive(std::move(oldest.answer)));
        // Read before the pop, since `oldest` refers to the element being removed.
        std::uint32_t length = oldest.length;
        pending_.pop_front();
        if (!done) {
            pending_.clear();
            return std::unexpected(done.error());
        }
        confirmed += length;
        if (each) each(length);
    }
    return confirmed;
}

// Sends only full-sized requests and stages the rest, always less than one request. With a size of
// 32768 and 10000 bytes staged, writing 50000 takes 22768 to fill a request and stages the
// remaining 27232. The count returned is of bytes confirmed during this call, usually from earlier
// writes.
ClientResult<std::uint64_t> RemoteFile::write(std::span<const std::uint8_t> bytes) {
    const std::size_t size = core_->write_size();
    if (!staged_.empty()) {
        std::size_t n = std::min(size - staged_.size(), bytes.size());
        staged_.insert(staged_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        bytes = bytes.subspan(n);
        // Still short of a full request, so all of `bytes` went into `staged_` and nothing is left
        // to send.
        if (staged_.size() < size) return confirm(false);
        if (auto sent = send_write(staged_); !sent) return std::unexpected(sent.error());
        staged_.clear();
    }
    for (; bytes.size() >= size; bytes = bytes.subspan(size))
        if (auto sent = send_write(bytes.first(size)); !sent) return std::unexpected(sent.error());
    staged_.assign(bytes.begin(), bytes.end());
    return confirm(false);
}

// Sends the staged tail, then waits for every write and the close. The two outcomes are returned
// apart, so a caller can tell lost data from a failed close. If the tail cannot be sent, `open_`
// stays true and the destructor closes the handle.
RemoteFile::Finished RemoteFile::finish(const std::function<void(std::uint64_t)>& confirmed) {
    if (!staged_.empty()) {
        if (auto sent = send_write(staged_); !sent) return {std::unexpected(sent.error()), {}};
        staged_.clear();
    }
    open_ = false;
    // Queued behind the last write before any answer is awaited, which saves a round trip.
    auto closed = core_->call([&](std::uint32_t id) { return wire::close(id, handle_); });
    auto written = confirm(true, confirmed);
    // Awaited even when a write failed, so the close has been answered or has failed by the time
    // this returns.
    auto answered = expect_ok(receive(std::move(closed)));
    if (!written) return {std::unexpected(written.error()), answered};
    return {{}, answered};
}

// ---- Client

Client::Client(std::shared_ptr<ClientCore> core) : core_(std::move(core)) {}

Client::~Client() {
    if (core_) core_->handles_gone();
}

Client& Client::operator=(Client&& other) noexcept {
    // Without this check, assigning a client to itself would end its own session. The moved-from
    // client is left without a core, so its destructor ends nothing.
    if (this != &other) {
        if (core_) core_->handles_gone();
        core_ = std::move(other.core_);
    }
    return *this;
}

ClientResult<std::string> Client::realpath(std::string_view path) const {
    auto names = expect<wire::Names>(receive(core_->call([&](std::uint32_t id) { return wire::realpath(id, path); })));
    if (!names) return std::unexpected(names.error());
    if (names->entries.empty()) return std::unexpected(ClientError{"el servidor no devolvió ningún nombre"});
    return std::move(names->entries.front().name);
}

ClientResult<Attributes> Client::stat(std::string_view path) const {
    return expect<Attributes>(receive(core_->call([&](std::uint32_t id) { return wire::stat(id, path); })));
}

// Asks for one batch of names at a time until the server reports the end. Failures on the way
// return no partial list, and `dir` then closes the handle without waiting.
ClientResult<std::vector<NameEntry>> Client::read_dir(std::string_view path) const {
    auto opened = expect<wire::Handle>(receive(core_->call([&](std::uint32_t id) { return wire::opendir(id, path); })));
    if (!opened) return std::unexpected(opened.error());
    DirHandle dir(*core_, std::move(opened->handle));
    std::vector<NameEntry> entries;
    while (true) {
        auto received = receive(core_->call([&](std::uint32_t id) { return wire::readdir(id, dir.handle()); }));
        if (received && is_eof(received->reply.body)) break;
        auto names = expect<wire::Names>(std::move(received));  // takes only the names out
        if (!names) return std::unexpected(names.error());
        // Compared by subtraction, which cannot wrap because `entries` never grows past the limit.
        if (names->entries.size() > kMaxEntries - entries.size())
            return std::unexpected(
                ClientError{"la carpeta tiene más de " + std::to_string(kMaxEntries) + " entradas"});
        for (auto& e : names->entries) entries.push_back(std::move(e));
    }
    // A listing counts only once the server has accepted the close.
    if (auto closed = dir.close(); !closed) return std::unexpected(closed.error());
    return entries;
}

ClientResult<void> Client::set_size(std::string_view path, std::uint64_t size) const {
    return expect_ok(receive(core_->call([&](std::uint32_t id) { return wire::set_size(id, path, size); })));
}

bool Client::ended() const { return core_->ended(); }

void Client::use_flight(std::shared_ptr<detail::Flight> flight) { core_->use_flight(std::move(flight)); }

ClientResult<void> Client::mkdir(std::string_view path) const {
    return expect_ok(receive(core_->call([&](std::uint32_t id) { return wire::mkdir(id, path); })));
}

ClientResult<void> Client::rename(std::string_view from, std::string_view to) const {
    return expect_ok(receive(core_->call([&](std::uint32_t id) { return wire::rename(id, from, to); })));
}

ClientResult<void> Client::remove(std::string_view path) const {
    return expect_ok(receive(core_->call([&](std::uint32_t id) { return wire::remove(id, path); })));
}

ClientResult<void> Client::rmdir(std::string_view path) const {
    return expect_ok(receive(core_->call([&](std::uint32_t id) { return wire::rmdir(id, path); })));
}

ClientResult<RemoteFile> Client::open(std::string_view path, std::uint32_t flags) const {
    auto opened =
        expect<wire::Handle>(receive(core_->call([&](std::uint32_t id) { return wire::open(id, path, flags); })));
    if (!opened) return std::unexpected(opened.error());
    // The file shares the core and can outlive this client, but the client's destructor still asks
    // the task to end the session.
    return RemoteFile(core_, std::move(opened->handle));
}

std::uint32_t Client::send_window() const { return core_->send_window(); }

// Waits until the task has called `end`, so it must not be called on the I/O thread, which runs
// that task.
void Client::close() const {
    if (core_) core_->close().wait();
}

}  // namespace kelo_ssh::sftp
