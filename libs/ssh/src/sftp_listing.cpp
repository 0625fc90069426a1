#include "kelo/ssh/sftp.hpp"

#include "kelo/core/mode_string.hpp"
#include "kelo/core/text.hpp"

namespace kelo_ssh::sftp {

namespace {

constexpr std::uint32_t kTypeMask = 0xF000;
constexpr std::uint32_t kTypeDirectory = 0x4000;
constexpr std::uint32_t kTypeSymlink = 0xA000;

bool has_type(const Attributes& attrs, std::uint32_t type) {
    return attrs.permissions && (*attrs.permissions & kTypeMask) == type;
}

}  // namespace

kelo_core::FileEntry entry(std::string_view dir, std::string_view name, const Attributes& attrs) {
    kelo_core::FileEntry e;
    e.name = kelo_core::make_valid_utf8(name);
    e.path = join_remote(dir, name);  // as sent, so that it still names the file
    e.size = attrs.size.value_or(0);
    if (attrs.mtime) e.modified = static_cast<std::int64_t>(*attrs.mtime);
    if (attrs.permissions) e.permissions = kelo_core::mode_string(*attrs.permissions);
    e.is_dir = has_type(attrs, kTypeDirectory);
    e.is_symlink = has_type(attrs, kTypeSymlink);
    return e;
}

std::expected<std::vector<kelo_core::FileEntry>, ConnectError> Sftp::list(const std::string& dir) const {
    auto names = session().read_dir(dir);
    if (!names) return std::unexpected(files_err("no se pudo abrir " + dir, names.error()));
    std::vector<kelo_core::FileEntry> entries;
    entries.reserve(names->size());
    for (const auto& n : *names) {
        if (n.name == "." || n.name == "..") continue;
        entries.push_back(entry(dir, n.name, n.attrs));
    }
    // A link is a folder when its target is; the link's own size, time and
    // permissions stay. A link that cannot be followed is no folder.
    for (auto& e : entries) {
        if (!e.is_symlink) continue;
        if (auto target = session().stat(e.path)) e.is_dir = has_type(*target, kTypeDirectory);
    }
    sort_entries(entries);
    return entries;
}

}  // namespace kelo_ssh::sftp
