/*
 * Turns a portable shortcut such as "Ctrl+Alt+Up" into GTK's text form, here "<Control><Alt>Up".
 * The text is cut at its plus signs; the last part is the key and the parts before it are
 * modifiers, matched without regard to case. An unknown part or a missing key ends the conversion
 * with an error text, so a caller never gets a partial accelerator.
 */
#include <kelo/shell/menu.hpp>

#include <cctype>
#include <vector>

namespace kelo_shell {
namespace {

// The result is never empty: a text without a plus gives one part, and "Cmd+" gives "Cmd" and an
// empty part, which linux_accelerator reports as a missing key.
std::vector<std::string_view> split_plus(std::string_view text) {
    // "Cmd++" names the plus key: a trailing empty part after "+" is the key "+".
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto plus = text.find('+', start);
        if (plus == std::string_view::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        // For "Cmd++" the second search starts at index 4 and finds the plus there as the last
        // character, so the parts are "Cmd" and "+".
        if (plus == start && plus + 1 == text.size()) {  // the key itself is "+"
            parts.push_back(text.substr(plus, 1));
            break;
        }
        parts.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
    return parts;
}

bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::expected<std::string, std::string> key_name(std::string_view key) {
    if (key.size() == 1) {
        // The ctype functions are undefined for negative values, which a plain char can hold,
        // hence the unsigned type.
        const unsigned char c = static_cast<unsigned char>(key[0]);
        if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
        switch (c) {
        case ',': return "comma";
        case '.': return "period";
        case '/': return "slash";
        case ';': return "semicolon";
        case '-': return "minus";
        case '=': return "equal";
        case '+': return "plus";
        case '[': return "bracketleft";
        case ']': return "bracketright";
        default: break;
        }
    }
    // A lone "F" has already been returned as the letter "f"; with digits after it, "f5" becomes
    // "F5".
    if (key.size() >= 2 && (key[0] == 'F' || key[0] == 'f') &&
        key.substr(1).find_first_not_of("0123456789") == std::string_view::npos)
        return "F" + std::string(key.substr(1));
    for (std::string_view named : {"Enter", "Return", "Tab", "Space", "Escape", "Backspace", "Delete", "Up", "Down",
                                   "Left", "Right", "Home", "End", "PageUp", "PageDown"})
        if (same(key, named)) {
            if (same(named, "Enter")) return "Return";
            if (same(named, "PageUp")) return "Page_Up";
            if (same(named, "PageDown")) return "Page_Down";
            return std::string(named);
        }
    return std::unexpected("unknown key \"" + std::string(key) + "\"");
}

}  // namespace

std::expected<std::string, std::string> linux_accelerator(std::string_view accelerator) {
    const auto parts = split_plus(accelerator);
    if (parts.empty() || parts.back().empty())
        return std::unexpected("accelerator \"" + std::string(accelerator) + "\" has no key");
    bool cmd = false, ctrl = false, shift = false, alt = false;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto m = parts[i];
        if (same(m, "Cmd") || same(m, "Command") || same(m, "CmdOrCtrl") || same(m, "CommandOrControl")) cmd = true;
        else if (same(m, "Ctrl") || same(m, "Control")) ctrl = true;
        else if (same(m, "Shift")) shift = true;
        else if (same(m, "Alt") || same(m, "Option")) alt = true;
        else return std::unexpected("unknown modifier \"" + std::string(m) + "\" in \"" + std::string(accelerator) + "\"");
    }
    auto key = key_name(parts.back());
    if (!key) return std::unexpected(key.error() + " in \"" + std::string(accelerator) + "\"");
    // Plain Ctrl keys belong to the terminal, so the command key takes Shift as
    // well; Ctrl+comma is no terminal key and stays the usual settings key.
    if (cmd) {
        ctrl = true;
        // "Cmd+K" and "Cmd+Shift+K" both give "<Control><Shift>k"; "Cmd+," gives "<Control>comma",
        // while "Cmd+Shift+," keeps the Shift it names.
        if (*key != "comma") shift = true;
    }
    std::string out;
    // Flags written in a fixed order make the result independent of the order or repetition of
    // modifiers in the input.
    if (ctrl) out += "<Control>";
    if (shift) out += "<Shift>";
    if (alt) out += "<Alt>";
    return out + *key;
}

}  // namespace kelo_shell
