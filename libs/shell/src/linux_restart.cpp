// "process.restart": the program file is executed again in this process, with
// the same command line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core.hpp"
#include "gtk_native.hpp"
#include "main_loop.hpp"

namespace kelo_shell::detail {

void restart_program(Core& core, const Request& request) {
    request.reply_ok(nullptr);
    // One loop turn later, so the answer has left before the process image goes.
    post_to_main([&core] {
        std::vector<char*> argv;
        for (auto& arg : core.args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string& program = core.native->program;
        execv(program.c_str(), argv.data());
        std::fprintf(stderr, "kelo shell: restart failed: %s: %s\n", program.c_str(), std::strerror(errno));
    });
}

}  // namespace kelo_shell::detail
