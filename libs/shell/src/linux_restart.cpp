// "process.restart": the application ends as when its window closes, then the
// program file is executed again in this process, with the same command line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core.hpp"
#include "gtk_native.hpp"
#include "main_loop.hpp"
#include "platform.hpp"

namespace kelo_shell::detail {

void restart_program(Core& core, const Request& request) {
    request.reply_ok(nullptr);
    // One loop turn later, so the answer has left; the application then ends
    // as when its window closes, and runs again once it has (App::restart_if_asked).
    post_to_main([&core] {
        core.restart_asked = true;
        native_quit(core);
    });
}

void restart_now(Core& core) {
    std::vector<char*> argv;
    for (auto& arg : core.args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string& program = core.native->program;
    execv(program.c_str(), argv.data());
    std::fprintf(stderr, "kelo shell: restart failed: %s: %s\n", program.c_str(), std::strerror(errno));
}

}  // namespace kelo_shell::detail
