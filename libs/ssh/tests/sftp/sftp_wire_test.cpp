// The SFTP packet codec: the requests we send, byte for byte, and the replies
// we read, including what a broken or hostile server may send instead.

#include "sftp_wire.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace {

namespace wire = kelo_ssh::sftp::wire;
using wire::Bytes;

// Spaces are dropped before the digits are paired, so they can group fields in any way: "6669
// 6c65" gives the same four bytes as "66696c65". An unpaired last digit adds no byte.
Bytes hex(std::string_view text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// A reply packet as the server frames it, without the length.
Bytes body(std::string_view text) { return hex(text); }

// Each expected string begins with the four-byte length, which counts what follows it and not
// itself. For stat of "/a" that is type 1 + id 4 + string length 4 + text 2 = 11, hence 0000000b.
// Numbers are big-endian, and every string carries its own length.
TEST(SftpWire, RequestsAreFramedAsTheProtocolSays) {
    const std::uint8_t data[] = {0xde, 0xad};
    struct Case {
        const char* what;
        Bytes built;
        const char* expected;
    } cases[] = {
        {"init asks for version 3, without an id", wire::init(), "00000005 01 00000003"},
        {"stat", wire::stat(7, "/a"), "0000000b 11 00000007 00000002 2f61"},
        {"open for writing: flags, then an empty attribute set", wire::open(1, "f", 0x1a),
         "00000012 03 00000001 00000001 66 0000001a 00000000"},
        {"mkdir with an empty attribute set", wire::mkdir(2, "d"), "0000000e 0e 00000002 00000001 64 00000000"},
        {"rename: old path, then new path", wire::rename(3, "a", "b"), "0000000f 12 00000003 00000001 61 00000001 62"},
        {"read: handle, 64-bit offset, length", wire::read(4, "h", 0x100000002ull, 32768),
         "00000016 05 00000004 00000001 68 0000000100000002 00008000"},
        {"write: handle, 64-bit offset, data", wire::write(5, "h", 9, data),
         "00000018 06 00000005 00000001 68 0000000000000009 00000002 dead"},
        {"readdir of a handle", wire::readdir(0xfffffffe, "hh"), "0000000b 0c fffffffe 00000002 6868"},
        {"limits: an extended request by name", wire::limits(7),
         "0000001b c8 00000007 00000012 6c696d697473406f70656e7373682e636f6d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.built, hex(c.expected));
    }
}

// decode_reply picks the variant's alternative from the type byte. std::get throws when another
// alternative is held, so each block checks the chosen kind as well as the fields.
TEST(SftpWire, RepliesOfEveryKindAreRead) {
    {
        auto r = wire::decode_reply(body("65 00000009 00000002 0000000c 4e6f2073756368206669 6c65 00000000"));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->id, 9u);
        auto& s = std::get<wire::Status>(r->body);
        EXPECT_EQ(s.code, wire::kNoSuchFile);
        EXPECT_EQ(s.message, "No such file");
    }
    {
        // Old servers end a status after its code.
        auto r = wire::decode_reply(body("65 00000001 00000001"));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(std::get<wire::Status>(r->body).code, wire::kEof);
        // With no message in the packet, the text is derived from the code alone.
        EXPECT_EQ(wire::status_text(std::get<wire::Status>(r->body)), "fin del archivo");
    }
    {
        auto r = wire::decode_reply(body("66 00000002 00000003 616263"));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(std::get<wire::Handle>(r->body).handle, "abc");
    }
    {
        auto packet = body("67 00000003 00000004 01020304");
        auto r = wire::decode_reply(packet);
        ASSERT_TRUE(r) << r.error();
        // Data holds a position inside the packet instead of the bytes, so the packet is kept in a
        // variable that outlives the decoding. Here the data starts after type 1 + id 4 + length
        // 4, at offset 9, and is 4 bytes long.
        auto d = std::get<wire::Data>(r->body);
        EXPECT_EQ(Bytes(packet.begin() + static_cast<long>(d.offset), packet.begin() + static_cast<long>(d.offset + d.size)),
                  hex("01020304"));
    }
    {
        // Two names: one with every attribute (and one extended pair to skip), one with none.
        auto r = wire::decode_reply(
            body("68 00000004 00000002"
                 " 00000001 61 00000003 6c6f6e"
                 " 8000000f 0000000000000400 000003e8 000003e9 000041ed 00000005 00000006"
                 "   00000001 00000001 78 00000001 79"
                 " 00000001 62 00000000 00000000"));
        ASSERT_TRUE(r) << r.error();
        const auto& names = std::get<wire::Names>(r->body).entries;
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0].name, "a");
        // The flags 8000000f announce size, owner ids, permissions, times and extended pairs, in
        // that order: 0x400 is 1024, 0x3e8 and 0x3e9 are 1000 and 1001, 0x41ed is 040755. The
        // extended pair isn't kept, but it has to be consumed exactly, or the next name would be
        // read from the wrong place.
        EXPECT_EQ(names[0].attrs, (kelo_ssh::sftp::Attributes{1024, 1000, 1001, 040755, 5, 6}));
        EXPECT_EQ(names[1].name, "b");
        // Flags of zero mean no attribute fields follow, which leaves the defaults.
        EXPECT_EQ(names[1].attrs, kelo_ssh::sftp::Attributes{});
    }
    {
        auto r = wire::decode_reply(body("69 00000005 00000004 000081a4"));
        ASSERT_TRUE(r) << r.error();
        // Flag 4 announces permissions alone, so the next four bytes are the mode and not a size:
        // 0x81a4 is 0100644.
        EXPECT_EQ(std::get<kelo_ssh::sftp::Attributes>(r->body).permissions, 0100644u);
    }
}

TEST(SftpWire, CutOffRepliesAreErrors) {
    // Every field of these is required, so every shorter piece is broken.
    const Bytes whole[] = {
        body("66 00000002 00000003 616263"),
        body("67 00000003 00000004 01020304"),
        body("68 00000004 00000001 00000001 61 00000000 0000000f 0000000000000400 000003e8 000003e9 000041ed 00000005 00000006"),
        body("69 00000005 80000000 00000001 00000001 78 00000001 79"),
        body("65 00000009 00000002 00000002 6e6f 00000002 656e"),
    };
    for (const auto& packet : whole) {
        // The whole packet has to decode first; otherwise its shorter pieces could fail for a
        // reason other than the cut.
        ASSERT_TRUE(wire::decode_reply(packet));
        // Cuts run from the empty packet to one byte short of whole. The two lengths skipped for a
        // status are type 1 + id 4 + code 4 = 9, and those 9 + message length 4 + "no" 2 = 15.
        for (std::size_t n = 0; n < packet.size(); ++n) {
            // A status may end right after its code or after its message.
            if (packet[0] == wire::kStatus && (n == 9 || n == 15)) continue;
            SCOPED_TRACE("packet of type " + std::to_string(packet[0]) + " cut to " + std::to_string(n) + " bytes");
            auto r = wire::decode_reply(std::span(packet.data(), n));
            EXPECT_FALSE(r);
        }
    }
}

// Here the packets state more than they carry, so a length or count must be checked against the
// bytes that remain. The name list claims 0x7fffffff entries and holds one. The unknown type is
// reported in decimal: c8 is 200.
TEST(SftpWire, LyingLengthsAndCountsAreErrors) {
    struct Case {
        const char* what;
        const char* packet;
        const char* error;
    } cases[] = {
        {"a string longer than the packet", "66 00000001 ffffffff 61", "respuesta SFTP mal formada"},
        {"data longer than the packet", "67 00000001 00000010 0102", "respuesta SFTP mal formada"},
        {"a name count far beyond the names sent", "68 00000001 7fffffff 00000001 61 00000000 00000000",
         "respuesta SFTP mal formada"},
        {"an extended-attribute count beyond the pairs sent", "69 00000001 80000000 ffffffff",
         "respuesta SFTP mal formada"},
        {"size flag without the size", "69 00000001 00000001 0000", "respuesta SFTP mal formada"},
        {"a type no server sends", "c8 00000001", "respuesta SFTP de tipo desconocido 200"},
        {"no id", "65 0000", "respuesta SFTP mal formada"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = wire::decode_reply(body(c.packet));
        // This stops the test on a successful decode, because error() has a meaning only for a
        // failed one.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
}

// In this answer the number after the type is the version, where other replies have an id.
// Extensions follow as name and value pairs until the packet ends, and only the names are kept:
// "name" stays, its value "1" doesn't.
TEST(SftpWire, VersionAnswer) {
    auto v = wire::decode_version(body("02 00000003 00000004 6e616d65 00000001 31"));
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->version, 3u);
    EXPECT_EQ(v->extensions, std::vector<std::string>{"name"});
    EXPECT_FALSE(wire::decode_version(body("02 0000")));
    // A name without its value is half a pair, so it is malformed and not a shorter list.
    EXPECT_EQ(wire::decode_version(body("02 00000003 00000004 6e616d65")).error(), wire::kMalformed);
    EXPECT_EQ(wire::decode_version(body("65 00000003")).error(), "respuesta SFTP inesperada al iniciar");
}

TEST(SftpWire, LimitsAnswer) {
    auto bytes = body("c9 00000007 0000000000040000 000000000003fc00 000000000003fc00 0000000000000400");
    auto reply = wire::decode_reply(bytes);
    ASSERT_TRUE(reply) << reply.error();
    const auto& data = std::get<wire::Extended>(reply->body);
    // The extended reply is decoded in two steps: decode_reply locates the payload, and
    // decode_limits reads it without type or id. The payload is four 64-bit numbers, 32 bytes from
    // offset 5.
    auto limits = wire::decode_limits(std::span(bytes).subspan(data.offset, data.size));
    ASSERT_TRUE(limits) << limits.error();
    EXPECT_EQ(limits->max_packet, 262144u);
    EXPECT_EQ(limits->max_read, 261120u);
    EXPECT_EQ(limits->max_write, 261120u);
    EXPECT_EQ(limits->max_handles, 1024u);
    // Sixteen bytes hold only two of the four numbers, and a partial set is refused.
    EXPECT_FALSE(wire::decode_limits(std::span(bytes).subspan(data.offset, 16)));
}

TEST(SftpWire, StatusTextIsTheServersWhenItSendsOne) {
    EXPECT_EQ(wire::status_text({wire::kPermissionDenied, "Permission denied"}), "Permission denied");
    EXPECT_EQ(wire::status_text({wire::kPermissionDenied, ""}), "permiso denegado");
    EXPECT_EQ(wire::status_text({77, ""}), "error SFTP 77");
}

TEST(SftpWire, FramerCutsTheStreamIntoPackets) {
    wire::Framer framer;
    // Two packets back to back: length 5 with 6500000001, then length 2 with 6600. The framer
    // hands them out without the length.
    Bytes stream = hex("00000005 6500000001 00000002 6600");
    // Byte by byte: nothing until the first packet is whole.
    std::vector<Bytes> got;
    for (auto b : stream) {
        framer.append(std::span(&b, 1));
        while (true) {
            // next() has three outcomes: an error, success with nothing while more bytes are
            // needed, or success with a packet. The loop drains it until the second, since one
            // append may complete several packets.
            auto next = framer.next();
            ASSERT_TRUE(next);
            if (!*next) break;
            got.push_back(**next);
        }
    }
    EXPECT_EQ(got, (std::vector<Bytes>{hex("6500000001"), hex("6600")}));

    struct Case {
        const char* what;
        const char* stream;
        const char* error;
    } broken[] = {
        {"an empty packet has no type", "00000000", "respuesta SFTP mal formada"},
        {"a length beyond the limit", "00400001", "paquete SFTP demasiado largo (4194305 bytes)"},
    };
    // Only the four length bytes are appended, so both errors must come from the length itself,
    // before any body arrives. 0x00400001 is 4194305.
    for (const auto& c : broken) {
        SCOPED_TRACE(c.what);
        wire::Framer f;
        f.append(hex(c.stream));
        auto next = f.next();
        ASSERT_FALSE(next);
        EXPECT_EQ(next.error(), c.error);
    }
}

// Random damage to valid replies, and random bytes: always an answer, never a
// crash, and a data reply never points outside its packet.
TEST(SftpWire, DamagedRepliesAreReportedNotFatal) {
    const Bytes samples[] = {
        body("65 00000009 00000002 0000000c 4e6f2073756368206669 6c65 00000000"),
        body("66 00000002 00000003 616263"),
        body("67 00000003 00000004 01020304"),
        body("68 00000004 00000001 00000001 61 00000000 8000000f 0000000000000400 000003e8 000003e9 000041ed 00000005"
             " 00000006 00000001 00000001 78 00000001 79"),
        body("69 00000005 00000004 000081a4"),
    };
    std::mt19937 rng(0x73667470);  // fixed: a failure reproduces
    const char* rounds_env = std::getenv("KELO_FUZZ_ROUNDS");
    // KELO_FUZZ_ROUNDS replaces the default of 20000 rounds, for a longer or shorter run.
    const int rounds = rounds_env ? std::atoi(rounds_env) : 20000;
    for (int round = 0; round < rounds; ++round) {
        Bytes packet;
        // One round in four uses 0 to 63 random bytes. The others damage a valid reply, which gets
        // past the type byte more often and so reaches the deeper fields.
        if (round % 4 == 0) {
            packet.resize(rng() % 64);
            for (auto& b : packet) b = static_cast<std::uint8_t>(rng());
        } else {
            packet = samples[rng() % std::size(samples)];
            // One to three edits are made. A cut can leave the packet empty, and the check ends
            // the loop then, as the next modulo would divide by zero.
            for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0 && !packet.empty(); --edits) {
                std::size_t at = rng() % packet.size();
                switch (rng() % 3) {
                    case 0: packet[at] = static_cast<std::uint8_t>(rng()); break;
                    // Extreme bytes turn lengths, counts and flags into very large or zero values
                    // more often than random ones would.
                    case 1: packet[at] = rng() % 2 ? 0xff : 0x00; break;
                    default: packet.resize(at); break;
                }
            }
        }
        auto r = wire::decode_reply(packet);
        (void)wire::reply_id(packet);
        (void)wire::decode_version(packet);
        // Either a decoded reply or an error is accepted here; only a data reply has something
        // further to check.
        const auto* d = r ? std::get_if<wire::Data>(&r->body) : nullptr;
        if (d) {
            ASSERT_LE(d->offset + d->size, packet.size());
        }
    }
}

}  // namespace
