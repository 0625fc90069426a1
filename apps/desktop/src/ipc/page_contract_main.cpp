// Writes, or checks, what the page takes from the back end rather than
// declaring again: contract.ts (every command with its argument keys and
// types, its result, and the record arguments' fields, all read from the
// command table) and flow.json (the shell's flow-control marks).
//
//   kelo_page_contract --write <ui/src/api>   rewrites both files
//   kelo_page_contract --check <ui/src/api>   fails naming each differing line

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ipc/dispatcher.hpp"
#include "kelo/shell/flow.hpp"

namespace {

using kelo_desktop_lib::run::command_contract;

std::string contract_ts() {
    const auto commands = command_contract();
    std::vector<std::string> records;
    std::string table, keys;
    for (const auto& c : commands) {
        for (const auto& r : c.records)
            if (std::find(records.begin(), records.end(), r) == records.end()) records.push_back(r);
        std::string args;
        for (const auto& [key, type] : c.args) args += (args.empty() ? "" : "; ") + key + ": " + type;
        table += "  " + std::string(c.name) + ": { args: " + (args.empty() ? "Record<string, never>" : "{ " + args + " }") +
                 "; result: " + c.result + " };\n";
        std::string names;
        for (const auto& [key, type] : c.args) names += (names.empty() ? "\"" : ", \"") + key + "\"";
        keys += "  " + std::string(c.name) + ": [" + names + "],\n";
    }

    // The types named here and declared in types.ts.
    std::string all = table;
    std::set<std::string> declared;
    for (const auto& r : records) {
        all += r;
        declared.insert(r.substr(17, r.find(' ', 17) - 17));  // after "export interface "
    }
    std::set<std::string> imported;
    const std::regex name("\\b[A-Z][A-Za-z]+\\b");
    for (auto it = std::sregex_iterator(all.begin(), all.end(), name); it != std::sregex_iterator(); ++it) {
        const std::string n = it->str();
        if (!declared.contains(n) && n != "Channel" && n != "Record") imported.insert(n);
    }
    std::string imports;
    for (const auto& n : imported) imports += (imports.empty() ? "" : ", ") + n;

    std::string out =
        "// The back end's command table as the page calls it: each command's argument keys and their\n"
        "// types, its result, and the fields of the records it reads and answers. Written from the table by\n"
        "// kelo_page_contract; the native suite fails while this file differs from what it writes\n"
        "// (build/apps/desktop/kelo_page_contract --write apps/desktop/ui/src/api). Do not edit.\n\n"
        "import type { Channel } from \"../bridge\";\n"
        "import type { " + imports + " } from \"./types\";\n";
    for (const auto& r : records) out += "\n" + r;
    return out + "\nexport interface Commands {\n" + table + "}\n\n" +
           "/** Each command's argument keys in the table's order, for the client's test. */\n" +
           "export const commandKeys: { [C in keyof Commands]: (keyof Commands[C][\"args\"])[] } = {\n" + keys + "};\n";
}

std::string flow_json() {
    return "{\n  \"minHighMark\": " + std::to_string(kelo_shell::kMinHighWatermark) +
           ",\n  \"minLowMark\": " + std::to_string(kelo_shell::kMinHighWatermark / 4) +
           ",\n  \"maxAckBatch\": " + std::to_string(kelo_shell::kMaxAckBatch) + "\n}\n";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each line with the declaration it stands in ("export interface Host {"),
// so that a field shared by several records is told apart.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string within;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("export ")) within = line;
        out.push_back(line.starts_with(" ") ? within + " … " + line.substr(line.find_first_not_of(' ')) : line);
    }
    return out;
}

// Prints the lines only one side has, and returns whether the two agree.
bool check(const std::string& path, const std::string& expected) {
    const std::string actual = read_file(path);
    if (actual == expected) return true;
    std::cerr << path << " differs from the command table and the shell's marks:\n";
    const auto want = lines_of(expected), have = lines_of(actual);
    for (const auto& l : want)
        if (std::find(have.begin(), have.end(), l) == have.end()) std::cerr << "  back end: " << l << "\n";
    for (const auto& l : have)
        if (std::find(want.begin(), want.end(), l) == want.end()) std::cerr << "  page:     " << l << "\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "--write" && mode != "--check") {
        std::cerr << "usage: kelo_page_contract --write|--check <ui/src/api folder>\n";
        return 2;
    }
    const std::string dir = argv[2];
    const std::pair<std::string, std::string> files[] = {{dir + "/contract.ts", contract_ts()},
                                                         {dir + "/flow.json", flow_json()}};
    bool ok = true;
    for (const auto& [path, text] : files) {
        if (mode == "--check") {
            ok = check(path, text) && ok;
        } else if (!(std::ofstream(path, std::ios::binary) << text)) {
            std::cerr << "cannot write " << path << "\n";
            ok = false;
        }
    }
    if (!ok && mode == "--check")
        std::cerr << "Change the page to match, or rewrite the files after a deliberate change:\n"
                     "  build/apps/desktop/kelo_page_contract --write apps/desktop/ui/src/api\n";
    return ok ? 0 : 1;
}
