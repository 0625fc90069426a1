// An SFTP server that misbehaves on purpose, run by sshd as the "sftp"
// subsystem (packets on standard input and output). What it does wrong is
// chosen by its arguments:
//   names <name>  a folder listing that holds <name> beside "ok.txt"
//                 (every folder lists the same; every file reads "abc",
//                 and a read past its end is refused)
//   link-loop     every folder holds "ok.txt" and "bucle", a link to a
//                 folder whose real path is "/", where every path resolves
//   deep          every folder holds "ok.txt" and a folder "sub", forever
//   endless-list  a listing whose batches never end
//   endless-file  every file's reads never end
//   garbage       answers the first request with a cut-off packet, later
//                 ones with a failure
//   oversize      announces a packet of nearly 2 GiB, then says nothing
//   cut           answers the first request with half a packet, then
//                 nothing more
//   silent        answers the initialisation, then nothing
//   slow          the tree of `names`, each reply 150 ms after its request
//   wrong-ids     answers every request with the id of one never sent
//   holed <from> <to>
//                 one file of 64 MiB at every path (byte i holds
//                 1 + i % 251); reads from <from> up to <to> are refused
//   first-lives <folder>
//                 the first server started with that folder lives (the tree
//                 of `names`); the next two end 200 ms after the
//                 initialisation, later ones without answering it
//   mute          reads the initialisation and never answers it
//   quit          ends without answering the initialisation

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_string(Bytes& b, const std::string& s) {
    put32(b, static_cast<std::uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}
std::uint32_t get32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool read_exact(std::uint8_t* buf, std::size_t n) {
    while (n > 0) {
        ssize_t got = ::read(0, buf, n);
        if (got <= 0) return false;
        buf += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<Bytes> read_packet() {
    std::uint8_t len[4];
    if (!read_exact(len, 4)) return std::nullopt;
    Bytes packet(get32(len));
    if (!read_exact(packet.data(), packet.size())) return std::nullopt;
    return packet;
}

void send(const Bytes& body) {
    Bytes out;
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    const std::uint8_t* p = out.data();
    std::size_t n = out.size();
    while (n > 0) {
        ssize_t w = ::write(1, p, n);
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

Bytes reply(std::uint8_t type, std::uint32_t id) {
    Bytes b{type};
    put32(b, id);
    return b;
}

Bytes status(std::uint32_t id, std::uint32_t code) {
    Bytes b = reply(101, id);
    put32(b, code);
    put_string(b, code == 0 ? "Success" : code == 1 ? "End of file" : "Failure");
    put_string(b, "");
    return b;
}

constexpr std::uint32_t kFile = 0100644;
constexpr std::uint32_t kFolder = 040755;
constexpr std::uint32_t kLink = 0120777;

void add_name(Bytes& b, const std::string& name, std::uint32_t mode = kFile) {
    put_string(b, name);
    put_string(b, name);
    put32(b, 0x1 | 0x4);  // size and permissions
    put32(b, 0);
    put32(b, 3);
    put32(b, mode);
}

struct Tree {
    std::string odd = "ok.txt";     // the second name of every folder
    std::uint32_t odd_mode = kFile;
    bool endless_list = false;
    bool endless_file = false;
    std::chrono::milliseconds delay{0};  // before every reply
};

// A read-only file tree where every folder holds "ok.txt" and `tree.odd`.
void serve_tree(const Tree& tree) {
    bool listed = false;
    while (auto packet = read_packet()) {
        if (packet->size() < 5) return;
        std::uint8_t type = (*packet)[0];
        std::uint32_t id = get32(packet->data() + 1);
        std::this_thread::sleep_for(tree.delay);
        switch (type) {
            case 11:  // opendir
            case 3: {  // open
                Bytes b = reply(102, id);
                put_string(b, "h");
                send(b);
                listed = false;
                break;
            }
            case 12: {  // readdir: one batch, then the end
                if (tree.endless_list) {
                    Bytes b = reply(104, id);
                    put32(b, 1000);
                    for (int i = 0; i < 1000; ++i) add_name(b, "n" + std::to_string(i));
                    send(b);
                    break;
                }
                if (listed) {
                    send(status(id, 1));
                    break;
                }
                listed = true;
                Bytes b = reply(104, id);
                put32(b, 2);
                add_name(b, "ok.txt");
                add_name(b, tree.odd, tree.odd_mode);
                send(b);
                break;
            }
            case 5: {  // read: "abc" at offset 0; asking past it is refused
                std::uint32_t handle_len = get32(packet->data() + 5);
                const std::uint8_t* at = packet->data() + 9 + handle_len;
                if (tree.endless_file) {
                    Bytes b = reply(103, id);
                    put_string(b, std::string(get32(at + 8), 'x'));
                    send(b);
                    break;
                }
                if (get32(at) != 0 || get32(at + 4) != 0) {
                    send(status(id, 4));
                    break;
                }
                Bytes b = reply(103, id);
                put_string(b, "abc");
                send(b);
                break;
            }
            case 16: {  // realpath
                Bytes b = reply(104, id);
                put32(b, 1);
                add_name(b, "/");
                send(b);
                break;
            }
            case 17: {  // stat: a folder
                Bytes b = reply(105, id);
                put32(b, 0x4);
                put32(b, 040755);
                send(b);
                break;
            }
            default:
                send(status(id, 0));
        }
    }
}

constexpr std::uint64_t kHoledSize = 64ull << 20;

std::uint64_t get64(const std::uint8_t* p) { return (std::uint64_t{get32(p)} << 32) | get32(p + 4); }

// One file of kHoledSize bytes at every path, refusing reads in [from, to).
void serve_holed(std::uint64_t from, std::uint64_t to) {
    while (auto packet = read_packet()) {
        if (packet->size() < 5) return;
        std::uint8_t type = (*packet)[0];
        std::uint32_t id = get32(packet->data() + 1);
        if (type == 3) {  // open
            Bytes b = reply(102, id);
            put_string(b, "h");
            send(b);
        } else if (type == 17) {  // stat: the file
            Bytes b = reply(105, id);
            put32(b, 0x1 | 0x4);
            put32(b, 0);
            put32(b, static_cast<std::uint32_t>(kHoledSize));
            put32(b, kFile);
            send(b);
        } else if (type == 5) {  // read
            std::uint32_t handle_len = get32(packet->data() + 5);
            const std::uint8_t* at = packet->data() + 9 + handle_len;
            std::uint64_t offset = get64(at);
            std::uint64_t length = get32(at + 8);
            if (offset >= kHoledSize) {
                send(status(id, 1));
            } else if (offset >= from && offset < to) {
                send(status(id, 4));
            } else {
                length = std::min(length, kHoledSize - offset);
                std::string data(length, '\0');
                for (std::uint64_t i = 0; i < length; ++i) data[i] = static_cast<char>(1 + (offset + i) % 251);
                Bytes b = reply(103, id);
                put_string(b, data);
                send(b);
            }
        } else {
            send(status(id, 0));
        }
    }
}

// Which of the servers started with `folder` this one is, from 1 (past the
// bound when the folder takes no mark).
int place_in(const std::string& folder) {
    constexpr int kMost = 100;
    for (int i = 1; i <= kMost; ++i) {
        int fd = ::open((folder + "/" + std::to_string(i)).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd >= 0) {
            ::close(fd);
            return i;
        }
    }
    return kMost + 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    int place = mode == "first-lives" && argc > 2 ? place_in(argv[2]) : 1;
    auto init = read_packet();
    if (!init || mode == "quit" || place > 3) return 0;
    if (mode == "mute") {
        while (read_packet()) {
        }
        return 0;
    }
    Bytes version{2};
    put32(version, 3);
    send(version);

    if (place > 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return 0;
    }
    if (mode == "names" && argc > 2) {
        serve_tree({.odd = argv[2]});
    } else if (mode == "slow") {
        serve_tree({.delay = std::chrono::milliseconds(150)});
    } else if (mode == "first-lives") {
        serve_tree({});
    } else if (mode == "holed" && argc > 3) {
        serve_holed(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10));
    } else if (mode == "wrong-ids") {
        while (auto packet = read_packet())
            if (packet->size() >= 5) send(status(get32(packet->data() + 1) + 1000, 0));
    } else if (mode == "link-loop") {
        serve_tree({.odd = "bucle", .odd_mode = kLink});
    } else if (mode == "deep") {
        serve_tree({.odd = "sub", .odd_mode = kFolder});
    } else if (mode == "endless-list") {
        serve_tree({.endless_list = true});
    } else if (mode == "endless-file") {
        serve_tree({.endless_file = true});
    } else if (mode == "cut") {
        if (auto first = read_packet(); first && first->size() >= 5) {
            Bytes b = reply(104, get32(first->data() + 1));
            put32(b, 1);
            add_name(b, "/");
            Bytes framed;
            put32(framed, static_cast<std::uint32_t>(b.size()));
            framed.insert(framed.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2));
            (void)!::write(1, framed.data(), framed.size());
        }
        while (read_packet()) {
        }
    } else if (mode == "silent") {
        while (read_packet()) {
        }
    } else if (mode == "garbage") {
        if (auto first = read_packet(); first && first->size() >= 5) {
            Bytes b = reply(104, get32(first->data() + 1));
            put32(b, 5);  // five names announced, none sent
            send(b);
        }
        while (auto packet = read_packet())
            if (packet->size() >= 5) send(status(get32(packet->data() + 1), 4));
    } else if (mode == "oversize") {
        std::uint8_t huge[] = {0x7f, 0xff, 0xff, 0xf0, 0x65};
        (void)!::write(1, huge, sizeof huge);
        while (read_packet()) {
        }
    }
    return 0;
}
