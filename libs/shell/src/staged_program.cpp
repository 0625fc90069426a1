/*
 * Writes a new program file under a temporary name and swaps it in by rename. The order is
 * create_beside, append for each piece, then replace. A non-empty path_ marks ownership of the
 * file on disk: as long as it is set, destroying the object or assigning over it unlinks that
 * file, and a successful replace clears it.
 */
#include "staged_program.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kelo_shell::detail {
namespace {

// Reads errno, as folder_refuses_writing does, so call either before anything else can change it.
std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// The program's folder refuses this user (an installed package's /usr/bin,
// say): the update cannot land there, and the message says what to do instead.
bool folder_refuses_writing() { return errno == EACCES || errno == EPERM || errno == EROFS; }

std::string unwritable_folder(const std::filesystem::path& program) {
    return "No se puede instalar la actualización: el programa está en " + program.parent_path().string() +
           ", donde este usuario no puede escribir. Actualízalo con el gestor de paquetes del sistema.";
}

}  // namespace

std::expected<StagedProgram, std::string> StagedProgram::create_beside(const std::filesystem::path& program) {
    std::string name = (program.parent_path() / ("." + program.filename().string() + ".update-XXXXXX")).string();
    // mkostemp overwrites the X's in `name` with the characters it chose, so `name` then holds the
    // real path. The descriptor is open for reading too, which lets the signature check use it,
    // and O_CLOEXEC closes it when another program is executed.
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        if (folder_refuses_writing()) return std::unexpected(unwritable_folder(program));
        return std::unexpected(os_error("cannot write the update beside " + program.string()));
    }
    return StagedProgram(kelo_core::UniqueFd(fd), std::move(name));
}

// The source's path is emptied explicitly, because a moved-from path has no specified value and
// both objects might otherwise unlink the file.
StagedProgram::StagedProgram(StagedProgram&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, {})) {}

StagedProgram& StagedProgram::operator=(StagedProgram&& other) noexcept {
    if (this != &other) {
        // The file held so far must go first; once path_ is overwritten, nothing would remember to
        // delete it.
        remove();
        fd_ = std::move(other.fd_);
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

StagedProgram::~StagedProgram() { remove(); }

void StagedProgram::remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

std::expected<void, std::string> StagedProgram::append(std::span<const char> bytes) {
    if (!kelo_core::write_all(fd_.get(), bytes.data(), bytes.size()))
        return std::unexpected(os_error("cannot write the update to " + path_.string()));
    return {};
}

std::expected<void, std::string> StagedProgram::replace(const std::filesystem::path& program) {
    if (path_.empty()) return std::unexpected(std::string("the update was already installed"));
    struct stat current {};
    if (::stat(program.c_str(), &current) != 0) return std::unexpected(os_error("cannot read " + program.string()));
    // mkostemp creates the file for its owner only and not executable, so the mode is copied:
    // 0100755 & 07777 leaves 0755 without the file type. The fsync comes before the rename so that
    // a crash cannot leave the program's name on contents that never reached the disk.
    if (::fchmod(fd_.get(), current.st_mode & 07777) != 0 || ::fsync(fd_.get()) != 0)
        return std::unexpected(os_error("cannot prepare the update in " + path_.string()));
    // On failure path_ stays set, so the staged file is still removed with the object.
    if (::rename(path_.c_str(), program.c_str()) != 0) {
        if (folder_refuses_writing()) return std::unexpected(unwritable_folder(program));
        return std::unexpected(os_error("could not replace the program file " + program.string()));
    }
    path_.clear();
    // The rename itself reaches the disk with the directory; the new file is
    // in place either way.
    if (kelo_core::UniqueFd dir(::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
        ::fsync(dir.get());
    return {};
}

}  // namespace kelo_shell::detail
