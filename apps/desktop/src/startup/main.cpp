// The program's entry point.

#include <csignal>

#include "startup/run.hpp"

namespace {

// A write to a closed socket, pipe or pseudo-terminal must fail with an error
// instead of ending the process; done before anything else runs.
const bool sigpipe_ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

}  // namespace

int main() { return kelo_desktop_lib::run::run(); }
