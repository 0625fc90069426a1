/*
 * Opens both ends of a pseudo-terminal and sets its window size, turning a failed system call into
 * the text of its errno. The order matters: the slave can be opened only once grantpt and unlockpt
 * have succeeded on the master.
 */
#include "pty_pair.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace kelo_pty::detail {

std::string os_text(int error) { return std::generic_category().message(error); }

kelo_core::Result<PtyPair> open_pty_pair(std::uint16_t cols, std::uint16_t rows) {
    PtyPair pair;
    pair.master.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pair.master || grantpt(pair.master.get()) != 0 || unlockpt(pair.master.get()) != 0 ||
        fcntl(pair.master.get(), F_SETFL, O_NONBLOCK) != 0)
        return kelo_core::fail(os_text(errno));
    char name[128];
    if (ptsname_r(pair.master.get(), name, sizeof name) != 0) return kelo_core::fail(os_text(errno));
    pair.slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pair.slave) return kelo_core::fail(os_text(errno));
    // Sized before the pair is handed out, so a program started on the slave finds the requested
    // size at its first query.
    if (auto sized = set_window_size(pair.master.get(), cols, rows); !sized) return std::unexpected(sized.error());
    return pair;
}

kelo_core::Result<void> set_window_size(int master, std::uint16_t cols, std::uint16_t rows) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    if (ioctl(master, TIOCSWINSZ, &size) != 0) return kelo_core::fail(os_text(errno));
    return {};
}

}  // namespace kelo_pty::detail
