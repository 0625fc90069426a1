#pragma once
// The shell's process: starting it on the terminal, hanging it up, reaping it.

#include <sys/types.h>

#include "kelo/core/error.hpp"
#include "shell_command.hpp"

namespace kelo_pty::detail {

// Starts the command in a new session whose controlling terminal and standard
// streams are the slave side. Fails with the reason the program could not be
// run (the exec's failure is reported back, not only the fork's).
kelo_core::Result<pid_t> start_on_terminal(int slave, const ShellCommand& command);

// SIGHUP to every process of the shell's session: the shell, the program in
// the foreground and the background jobs, as a terminal that goes away would
// have them get (from the kernel or from the shell), without relying on the
// shell to pass it on.
void hang_up(pid_t shell);

// Waits a short while for the shell to end, then kills its group and waits
// for it.
void reap(pid_t shell);

}  // namespace kelo_pty::detail
