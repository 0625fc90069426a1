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

// Size of one read or write request: what every server takes in one piece
// (OpenSSH's own client uses the same). Several are in flight at once.
constexpr std::size_t kRequestSize = 32 * 1024;

const ClientError kUnexpected{"respuesta SFTP inesperada"};

// A reply with the packet it was read from (a data reply points into it).
struct Received {
    wire::Bytes packet;
    wire::Reply reply;
};

ClientResult<Received> receive(std::future<Answer> future) {
    Answer answer = future.get();
    if (!answer) return std::unexpected(answer.error());
    auto reply = wire::decode_reply(*answer);
    if (!reply) return std::unexpected(ClientError{reply.error()});
    return Received{std::move(*answer), std::move(*reply)};
}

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

void close_handle_unanswered(ClientCore& core, const std::string& handle) {
    std::uint32_t id = core.next_id();
    core.send({Request{id, wire::close(id, handle), nullptr}});
}

// Sends one request per piece of `size` bytes (built by `build(id, at,
// length)`), all in one go; the futures of their replies in order.
template <class Build>
std::vector<std::future<Answer>> send_pieces(ClientCore& core, std::size_t size, Build build) {
    std::vector<Request> requests;
    std::vector<std::future<Answer>> answers;
    for (std::size_t at = 0; at < size; at += kRequestSize) {
        std::size_t length = std::min(kRequestSize, size - at);
        std::uint32_t id = core.next_id();
        auto answer = std::make_shared<std::promise<Answer>>();
        answers.push_back(answer->get_future());
        requests.push_back({id, build(id, at, length), std::move(answer)});
    }
    core.send(std::move(requests));
    return answers;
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
    std::optional<ClientError> ended;
    {
        std::lock_guard lock(mu_);
        if (!ended_) {
            for (auto& r : requests) queue_.push_back(std::move(r));
        } else {
            ended = ended_;
        }
    }
    if (!ended) {
        mailbox_->wake();
        return;
    }
    for (auto& r : requests)
        if (r.answer) r.answer->set_value(std::unexpected(*ended));
}

std::shared_future<void> ClientCore::close() {
    {
        std::lock_guard lock(mu_);
        close_ = true;
    }
    mailbox_->wake();
    return closed_future_;
}

void ClientCore::handles_gone() { (void)close(); }

ClientCore::Taken ClientCore::take() {
    std::lock_guard lock(mu_);
    return {std::exchange(queue_, {}), close_};
}

void ClientCore::end(const ClientError& why) {
    std::vector<Request> left;
    {
        std::lock_guard lock(mu_);
        if (ended_) return;
        ended_ = why;
        left = std::exchange(queue_, {});
    }
    for (auto& r : left)
        if (r.answer) r.answer->set_value(std::unexpected(why));
    closed_.set_value();
}

}  // namespace detail

// ---- RemoteFile

RemoteFile::RemoteFile(std::shared_ptr<ClientCore> core, std::string handle)
    : core_(std::move(core)), handle_(std::move(handle)) {}

RemoteFile::RemoteFile(RemoteFile&& other) noexcept
    : core_(std::move(other.core_)), handle_(std::move(other.handle_)), offset_(other.offset_),
      open_(std::exchange(other.open_, false)) {}

RemoteFile::~RemoteFile() {
    if (open_ && core_) close_handle_unanswered(*core_, handle_);
}

ClientResult<std::size_t> RemoteFile::read(std::span<std::uint8_t> buffer) {
    auto answers = send_pieces(*core_, buffer.size(), [&](std::uint32_t id, std::size_t at, std::size_t length) {
        return wire::read(id, handle_, offset_ + at, static_cast<std::uint32_t>(length));
    });

    // The data must be contiguous: after a short answer, or the end, or a
    // failure, the later answers (for places further on) are not used.
    std::size_t got = 0;
    bool stopped = false;
    std::optional<ClientError> failure;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        auto received = receive(std::move(answers[i]));
        if (stopped) continue;
        stopped = true;
        if (!received) {
            failure = received.error();
            continue;
        }
        const auto* data = std::get_if<wire::Data>(&received->reply.body);
        std::size_t wanted = std::min(kRequestSize, buffer.size() - i * kRequestSize);
        if (!data) {
            if (!is_eof(received->reply.body)) failure = status_error(received->reply.body);
        } else if (data->size > wanted) {
            failure = ClientError{wire::kMalformed};
        } else {
            std::memcpy(buffer.data() + got, received->packet.data() + data->offset, data->size);
            got += data->size;
            stopped = data->size < wanted;
        }
    }
    if (failure) return std::unexpected(*failure);
    offset_ += got;
    return got;
}

ClientResult<void> RemoteFile::write(std::span<const std::uint8_t> bytes) {
    auto answers = send_pieces(*core_, bytes.size(), [&](std::uint32_t id, std::size_t at, std::size_t length) {
        return wire::write(id, handle_, offset_ + at, bytes.subspan(at, length));
    });
    std::optional<ClientError> failure;
    for (auto& answer : answers) {
        auto confirmed = expect_ok(receive(std::move(answer)));
        if (!confirmed && !failure) failure = confirmed.error();
    }
    if (failure) return std::unexpected(*failure);
    offset_ += bytes.size();
    return {};
}

ClientResult<void> RemoteFile::close() {
    open_ = false;
    return close_handle(*core_, handle_);
}

// ---- Client

Client::Client(std::shared_ptr<ClientCore> core) : core_(std::move(core)) {}

Client::~Client() {
    if (core_) core_->handles_gone();
}

Client& Client::operator=(Client&& other) noexcept {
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
        for (auto& e : names->entries) entries.push_back(std::move(e));
    }
    if (auto closed = dir.close(); !closed) return std::unexpected(closed.error());
    return entries;
}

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
    return RemoteFile(core_, std::move(opened->handle));
}

void Client::close() {
    if (core_) core_->close().wait();
}

}  // namespace kelo_ssh::sftp
