/*
 * Turns SFTP requests into bytes and the server's bytes back into typed replies, with no input or
 * output of its own. Each request function builds one whole packet through Writer, with an id the
 * caller picks (init has none). In the other direction Framer collects bytes and cuts out one
 * packet at a time, without its length; decode_version takes the answer to init, decode_reply the
 * packets that carry an id. Both read through Reader, which checks each field against the bytes
 * left, so a short packet ends as an error text. Only Framer keeps state between calls.
 */
#include "sftp_wire.hpp"

#include <algorithm>
#include <utility>

namespace kelo_ssh::sftp::wire {

namespace {

// Attribute flags of version 3.
constexpr std::uint32_t kAttrSize = 0x00000001;
constexpr std::uint32_t kAttrUidGid = 0x00000002;
constexpr std::uint32_t kAttrPermissions = 0x00000004;
constexpr std::uint32_t kAttrAcModTime = 0x00000008;
constexpr std::uint32_t kAttrExtended = 0x80000000;

// ---- building

class Writer {
public:
    explicit Writer(Type type) {
        out_.resize(4);  // the length, filled in by finish()
        out_.push_back(type);
    }
    Writer(Type type, std::uint32_t id) : Writer(type) { u32(id); }

    Writer& u32(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
        return *this;
    }
    Writer& u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v >> 32));
        return u32(static_cast<std::uint32_t>(v));
    }
    Writer& string(std::span<const std::uint8_t> bytes) {
        u32(static_cast<std::uint32_t>(bytes.size()));
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Writer& string(std::string_view text) {
        return string(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    Writer& no_attributes() { return u32(0); }

    // The length does not count its own four bytes: init() makes 9 bytes (4 length, 1 type, 4
    // version) and writes 5. The buffer is moved out, so a Writer is spent after this call.
    Bytes finish() {
        auto len = static_cast<std::uint32_t>(out_.size() - 4);
        for (int i = 0; i < 4; ++i) out_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(len >> (24 - 8 * i));
        return std::move(out_);
    }

private:
    Bytes out_;
};

Bytes with_string(Type type, std::uint32_t id, std::string_view path) {
    return Writer(type, id).string(path).finish();
}

// ---- reading

class Reader {
public:
    // Holds a view, so the packet must outlive the Reader. A failed read may already have moved
    // past part of a field (u64 past its upper half, a string past its length), so callers give up
    // on the whole packet.
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t left() const { return bytes_.size() - pos_; }

    bool u8(std::uint8_t& v) {
        if (left() < 1) return false;
        v = bytes_[pos_++];
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (left() < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | bytes_[pos_++];
        return true;
    }
    bool u64(std::uint64_t& v) {
        std::uint32_t hi = 0, lo = 0;
        if (!u32(hi) || !u32(lo)) return false;
        v = (static_cast<std::uint64_t>(hi) << 32) | lo;
        return true;
    }
    // A length-prefixed string, as a place inside the packet.
    bool string_at(std::size_t& offset, std::size_t& size) {
        std::uint32_t len = 0;
        // The length is read first, so left() counts only what follows it. Comparing against
        // left(), not adding to pos_, leaves no sum that could overflow.
        if (!u32(len) || left() < len) return false;
        offset = pos_;
        size = len;
        pos_ += len;
        return true;
    }
    bool string(std::string& v) {
        std::size_t offset = 0, size = 0;
        if (!string_at(offset, size)) return false;
        v.assign(reinterpret_cast<const char*>(bytes_.data() + offset), size);
        return true;
    }
    template <class T>
    bool optional_u32(std::optional<T>& v) {
        std::uint32_t x = 0;
        if (!u32(x)) return false;
        v = x;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Fields carry no names on the wire: the flags tell which are present, and the order of the checks
// below is their order in the packet. Swapping two checks would read one field's bytes as
// another's.
bool read_attributes(Reader& r, Attributes& a) {
    std::uint32_t flags = 0;
    if (!r.u32(flags)) return false;
    if (flags & kAttrSize) {
        std::uint64_t size = 0;
        if (!r.u64(size)) return false;
        a.size = size;
    }
    if ((flags & kAttrUidGid) && !(r.optional_u32(a.uid) && r.optional_u32(a.gid))) return false;
    if ((flags & kAttrPermissions) && !r.optional_u32(a.permissions)) return false;
    if ((flags & kAttrAcModTime) && !(r.optional_u32(a.atime) && r.optional_u32(a.mtime))) return false;
    // These pairs are read only to get past them: in a list of names the next entry starts right
    // behind.
    if (flags & kAttrExtended) {
        std::uint32_t count = 0;
        if (!r.u32(count)) return false;
        // Each pair takes at least 8 bytes, so a lying count ends at the data's end.
        std::string ignored;
        for (std::uint32_t i = 0; i < count; ++i)
            if (!r.string(ignored) || !r.string(ignored)) return false;
    }
    return true;
}

std::expected<Body, std::string> read_body(std::uint8_t type, Reader& r) {
    switch (type) {
        case kStatus: {
            Status s;
            if (!r.u32(s.code)) return std::unexpected(kMalformed);
            // Message and language tag are missing in some old servers' replies.
            std::string language;
            // Three shapes pass: nothing after the code, a message alone, or a message and a
            // language. A string that has begun must be whole.
            if (r.left() > 0 && (!r.string(s.message) || (r.left() > 0 && !r.string(language))))
                return std::unexpected(kMalformed);
            return s;
        }
        case kHandle: {
            Handle h;
            if (!r.string(h.handle)) return std::unexpected(kMalformed);
            return h;
        }
        case kData: {
            Data d;
            // The data stays in the packet, uncopied. The offset counts from the type byte: 1
            // type, 4 id and 4 length put the data at 9.
            if (!r.string_at(d.offset, d.size)) return std::unexpected(kMalformed);
            return d;
        }
        case kName: {
            Names n;
            std::uint32_t count = 0;
            if (!r.u32(count)) return std::unexpected(kMalformed);
            std::string long_name;
            // No room is reserved from the count: an entry takes at least 12 bytes (two string
            // lengths and the flags), so a false count fails once the data runs out.
            for (std::uint32_t i = 0; i < count; ++i) {
                NameEntry e;
                if (!r.string(e.name) || !r.string(long_name) || !read_attributes(r, e.attrs))
                    return std::unexpected(kMalformed);
                n.entries.push_back(std::move(e));
            }
            return n;
        }
        case kAttrs: {
            Attributes a;
            if (!read_attributes(r, a)) return std::unexpected(kMalformed);
            return a;
        }
        case kExtendedReply:
            // What these bytes mean depends on the request, unknown here, so they are handed on as
            // a range: from 5, behind type and id, to the packet's end.
            return Extended{r.position(), r.left()};
        default:
            return std::unexpected("respuesta SFTP de tipo desconocido " + std::to_string(type));
    }
}

}  // namespace

Bytes init() { return Writer(kInit).u32(kProtocolVersion).finish(); }
Bytes realpath(std::uint32_t id, std::string_view path) { return with_string(kRealpath, id, path); }
Bytes stat(std::uint32_t id, std::string_view path) { return with_string(kStat, id, path); }
Bytes opendir(std::uint32_t id, std::string_view path) { return with_string(kOpendir, id, path); }
Bytes readdir(std::uint32_t id, std::string_view handle) { return with_string(kReaddir, id, handle); }
Bytes close(std::uint32_t id, std::string_view handle) { return with_string(kClose, id, handle); }
Bytes rmdir(std::uint32_t id, std::string_view path) { return with_string(kRmdir, id, path); }
Bytes remove(std::uint32_t id, std::string_view path) { return with_string(kRemove, id, path); }

Bytes mkdir(std::uint32_t id, std::string_view path) {
    return Writer(kMkdir, id).string(path).no_attributes().finish();
}

Bytes rename(std::uint32_t id, std::string_view from, std::string_view to) {
    return Writer(kRename, id).string(from).string(to).finish();
}

Bytes open(std::uint32_t id, std::string_view path, std::uint32_t flags) {
    return Writer(kOpen, id).string(path).u32(flags).no_attributes().finish();
}

Bytes read(std::uint32_t id, std::string_view handle, std::uint64_t offset, std::uint32_t length) {
    return Writer(kRead, id).string(handle).u64(offset).u32(length).finish();
}

Bytes limits(std::uint32_t id) { return with_string(kExtended, id, kLimitsExtension); }

Bytes set_size(std::uint32_t id, std::string_view path, std::uint64_t size) {
    return Writer(kSetstat, id).string(path).u32(kAttrSize).u64(size).finish();
}

Bytes write(std::uint32_t id, std::string_view handle, std::uint64_t offset, std::span<const std::uint8_t> data) {
    // Around handle and data come 25 bytes: 4 length, 1 type, 4 id, two string lengths of 4 and 8
    // offset. A 4-byte handle with 32768 bytes of data makes 32797.
    return Writer(kWrite, id).string(handle).u64(offset).string(data).finish();
}

std::expected<Version, std::string> decode_version(std::span<const std::uint8_t> packet) {
    Reader r(packet);
    std::uint8_t type = 0;
    Version v;
    // This packet has no id: the version stands where replies carry theirs. It is returned as
    // read, without being compared with kProtocolVersion here.
    if (!r.u8(type) || !r.u32(v.version)) return std::unexpected(kMalformed);
    if (type != kVersion) return std::unexpected("respuesta SFTP inesperada al iniciar");
    // Extension pairs (name, data) fill the rest; each takes at least 8 bytes,
    // so the packet's size bounds them.
    std::string name, data;
    while (r.left() > 0) {
        if (!r.string(name) || !r.string(data)) return std::unexpected(kMalformed);
        v.extensions.push_back(std::move(name));
    }
    return v;
}

std::expected<Limits, std::string> decode_limits(std::span<const std::uint8_t> data) {
    Reader r(data);
    Limits l;
    if (!r.u64(l.max_packet) || !r.u64(l.max_read) || !r.u64(l.max_write) || !r.u64(l.max_handles))
        return std::unexpected(kMalformed);
    return l;
}

std::optional<std::uint32_t> reply_id(std::span<const std::uint8_t> packet) {
    Reader r(packet);
    std::uint8_t type = 0;
    std::uint32_t id = 0;
    // The body is not looked at, so a packet that decode_reply refuses for its body still gives
    // its id.
    if (!r.u8(type) || !r.u32(id)) return std::nullopt;
    return id;
}

std::expected<Reply, std::string> decode_reply(std::span<const std::uint8_t> packet) {
    Reader r(packet);
    std::uint8_t type = 0;
    Reply reply;
    if (!r.u8(type) || !r.u32(reply.id)) return std::unexpected(kMalformed);
    auto body = read_body(type, r);
    if (!body) return std::unexpected(body.error());
    reply.body = std::move(*body);
    return reply;
}

std::string status_text(const Status& status) {
    // The server's own words win; the texts below serve replies without a message, which read_body
    // accepts.
    if (!status.message.empty()) return status.message;
    switch (status.code) {
        case kOk: return "correcto";
        case kEof: return "fin del archivo";
        case kNoSuchFile: return "no existe el archivo";
        case kPermissionDenied: return "permiso denegado";
        case kFailure: return "fallo";
        case kBadMessage: return "mensaje incorrecto";
        case kNoConnection: return "sin conexión";
        case kConnectionLost: return "conexión perdida";
        case kOpUnsupported: return "operación no admitida";
        default: return "error SFTP " + std::to_string(status.code);
    }
}

void Framer::append(std::span<const std::uint8_t> bytes) {
    // Drop what was handed out before the buffer grows further.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        // Waiting until about half the buffer is spent keeps the move cheap: about as many bytes
        // are dropped as are shifted. Of 100 bytes, start_ at 50 triggers it, 40 does not.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

// An empty optional means more bytes are needed. After an error start_ still stands at the bad
// length, so another call fails the same way. One append may complete several packets, so call
// until nothing comes back.
std::expected<std::optional<Bytes>, std::string> Framer::next() {
    std::size_t available = buffer_.size() - start_;
    if (available < 4) return std::nullopt;
    std::uint32_t len = 0;
    for (std::size_t i = 0; i < 4; ++i) len = (len << 8) | buffer_[start_ + i];
    if (len == 0) return std::unexpected(kMalformed);
    // Checked before waiting for the rest, so a huge length fails at once and the buffer does not
    // grow towards it.
    if (len > kMaxPacket) return std::unexpected("paquete SFTP demasiado largo (" + std::to_string(len) + " bytes)");
    // The subtraction cannot wrap, as available is at least 4 here. With 12 bytes and a length of
    // 5, the packet is cut out, start_ moves on by 9 and the last 3 bytes wait for more.
    if (available - 4 < len) return std::nullopt;
    auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + 4);
    Bytes packet(first, first + len);
    start_ += 4 + len;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return packet;
}

}  // namespace kelo_ssh::sftp::wire
