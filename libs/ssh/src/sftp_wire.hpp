#pragma once
// The SFTP version 3 packets: the requests this client builds and the
// replies it reads. On the channel every packet is a 32-bit big-endian length
// followed by that many bytes (type, then the body). What the server sends is
// outside input: every read is bounds-checked, and a short, overlong or
// malformed packet is an error, never a read past its end.

#include "kelo/ssh/sftp_client.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelo_ssh::sftp::wire {

using Bytes = std::vector<std::uint8_t>;

enum Type : std::uint8_t {
    kInit = 1,
    kVersion = 2,
    kOpen = 3,
    kClose = 4,
    kRead = 5,
    kWrite = 6,
    kOpendir = 11,
    kReaddir = 12,
    kSetstat = 9,
    kRemove = 13,
    kMkdir = 14,
    kRmdir = 15,
    kRealpath = 16,
    kStat = 17,
    kRename = 18,
    kExtended = 200,
    kStatus = 101,
    kHandle = 102,
    kData = 103,
    kName = 104,
    kAttrs = 105,
    kExtendedReply = 201,
};

enum StatusCode : std::uint32_t {
    kOk = 0,
    kEof = 1,
    kNoSuchFile = 2,
    kPermissionDenied = 3,
    kFailure = 4,
    kBadMessage = 5,
    kNoConnection = 6,
    kConnectionLost = 7,
    kOpUnsupported = 8,
};

inline constexpr std::uint32_t kProtocolVersion = 3;

// The error of a reply that breaks the packet format.
inline constexpr const char* kMalformed = "respuesta SFTP mal formada";

// Largest packet accepted from the server. Replies to our requests stay far
// below (a read asks for at most 1 MiB; a directory batch of the usual
// servers is under 256 KiB); a length beyond this is a broken or hostile peer.
inline constexpr std::uint32_t kMaxPacket = 4 * 1024 * 1024;

// Requests, each a whole packet with its length.
Bytes init();
Bytes realpath(std::uint32_t id, std::string_view path);
Bytes stat(std::uint32_t id, std::string_view path);
Bytes opendir(std::uint32_t id, std::string_view path);
Bytes readdir(std::uint32_t id, std::string_view handle);
Bytes close(std::uint32_t id, std::string_view handle);
Bytes mkdir(std::uint32_t id, std::string_view path);  // with an empty attribute set
Bytes rmdir(std::uint32_t id, std::string_view path);
Bytes remove(std::uint32_t id, std::string_view path);
Bytes rename(std::uint32_t id, std::string_view from, std::string_view to);
Bytes open(std::uint32_t id, std::string_view path, std::uint32_t flags);  // with an empty attribute set
Bytes read(std::uint32_t id, std::string_view handle, std::uint64_t offset, std::uint32_t length);
Bytes write(std::uint32_t id, std::string_view handle, std::uint64_t offset, std::span<const std::uint8_t> data);
// Sets the size of a file: cuts it short, or makes it longer with zeros.
Bytes set_size(std::uint32_t id, std::string_view path, std::uint64_t size);
// Asks for the server's limits ("limits@openssh.com").
Bytes limits(std::uint32_t id);

// The name of the limits extension, as servers announce it.
inline constexpr std::string_view kLimitsExtension = "limits@openssh.com";

// Bytes of a read or write request header (type, id, handle length, handle,
// offset, length) beside the data, with room for a long handle.
inline constexpr std::size_t kRequestOverhead = 1024;

// Replies. A packet here is what follows the length: the type byte first.
struct Status {
    std::uint32_t code = kOk;
    std::string message;  // may be empty: some servers send none
};
struct Handle {
    std::string handle;
};
// The payload of a data reply, as a place inside the packet it came in.
struct Data {
    std::size_t offset = 0;
    std::size_t size = 0;
};
struct Names {
    std::vector<NameEntry> entries;
};
// The reply to an extended request: what follows the id, as a place inside
// the packet.
struct Extended {
    std::size_t offset = 0;
    std::size_t size = 0;
};
using Body = std::variant<Status, Handle, Data, Names, Attributes, Extended>;

// The server's answer to init: its version and the names of the extensions
// it announces.
struct Version {
    std::uint32_t version = 0;
    std::vector<std::string> extensions;
};

// The sizes a server takes, from its answer to the limits request; 0 where it
// sets no limit.
struct Limits {
    std::uint64_t max_packet = 0;
    std::uint64_t max_read = 0;
    std::uint64_t max_write = 0;
    std::uint64_t max_handles = 0;
};

struct Reply {
    std::uint32_t id = 0;
    Body body;
};

// The server's answer to init.
std::expected<Version, std::string> decode_version(std::span<const std::uint8_t> packet);
// The limits in an extended reply's data.
std::expected<Limits, std::string> decode_limits(std::span<const std::uint8_t> data);
// The id of a reply, enough to route it; none when the packet is too short.
std::optional<std::uint32_t> reply_id(std::span<const std::uint8_t> packet);
std::expected<Reply, std::string> decode_reply(std::span<const std::uint8_t> packet);

// The user's text for a status: the server's message, or a text of our own
// when it sent none.
std::string status_text(const Status& status);

// Cuts the byte stream of the channel into packets.
class Framer {
public:
    void append(std::span<const std::uint8_t> bytes);
    // The next whole packet (without its length), none while it is still
    // incomplete, or an error for a length that cannot be right.
    std::expected<std::optional<Bytes>, std::string> next();
    // Part of a packet has arrived, not yet the rest of it.
    bool partial() const { return start_ < buffer_.size(); }

private:
    Bytes buffer_;
    std::size_t start_ = 0;  // bytes before this are already handed out
};

}  // namespace kelo_ssh::sftp::wire
