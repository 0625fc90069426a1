/*
 * Splits the request text into its top-level members, then measures and parses each one on its
 * own, so that one member nested too deep does not cost the others. While parsing, a callback
 * notes repeated names by path, because the finished JSON no longer shows them. Commands then look
 * members up by key and pass them to the typed readers, which return a value or an error text. For
 * records, Fields::of consults the noted repeats first and afterwards gives one view over the
 * object and array forms.
 */
#include "ipc/ipc_args.hpp"

#include <limits>
#include <set>
#include <vector>

#include "kelo/core/json_scan.hpp"

namespace kelo_desktop_lib::ipc {

namespace {

// Repeated member names are looked for this deep only: the records the
// commands read sit at most at "/request/quick".
constexpr std::size_t duplicate_depth = 3;

// The member's key as text: the bridge writes plain keys, so only a key with
// an escape in it needs reading.
std::optional<std::string> key_text(std::string_view raw) {
    if (raw.find('\\') == std::string_view::npos) return std::string(raw);
    auto parsed = json::parse("\"" + std::string(raw) + "\"", nullptr, false);
    if (!parsed.is_string()) return std::nullopt;
    return parsed.get<std::string>();
}

}  // namespace

Args Args::parse(std::string_view text) {
    Args out;
    auto members = kelo_core::json_object_members(text);
    if (!members) return out;
    for (const auto& member : *members) {
        auto key = key_text(member.key);
        // One unreadable key drops the members already taken as well.
        if (!key) return Args{};
        // The last of repeated top-level members wins: a later shallow value must clear the mark
        // left by an earlier deep one, just as a later deep one erases the earlier value below.
        out.too_deep_.erase(*key);
        if (kelo_core::json_nesting(member.value) > kelo_core::max_json_nesting) {
            // Never parsed: refused when the command reads it.
            out.object_.erase(*key);
            out.too_deep_.insert(*key);
            continue;
        }
        // Parsing keeps the last of repeated members; note the first repeat of
        // every object by its path so that record readers can refuse it.
        struct Frame {
            bool object;
            std::string path;
            std::set<std::string> keys;
            std::string last_key;
        };
        // The stack of open objects and arrays, fresh for each member; its size is the depth of
        // the container about to open.
        std::vector<Frame> frames;
        auto watch = [&](int, json::parse_event_t event, json& parsed) {
            using E = json::parse_event_t;
            switch (event) {
                case E::object_start:
                case E::array_start: {
                    std::string path = "/" + *key;
                    if (!frames.empty()) {
                        const Frame& parent = frames.back();
                        // For "request" the outer object gets "/request" and its quick object
                        // "/request/quick". A fourth level gets an empty path, which marks it and
                        // all below it as not watched.
                        path = frames.size() < duplicate_depth ? parent.path + "/" + (parent.object ? parent.last_key : "#")
                                                               : std::string();
                    }
                    frames.push_back({event == E::object_start, std::move(path), {}, {}});
                    break;
                }
                case E::object_end:
                case E::array_end:
                    if (!frames.empty()) frames.pop_back();
                    break;
                case E::key: {
                    Frame& f = frames.back();
                    if (f.path.empty()) break;
                    f.last_key = parsed.get<std::string>();
                    // emplace keeps the first repeat per path: {"a":1,"b":2,"b":3,"a":4} notes
                    // "b". Elements of one array have separate key sets but share the "#" path, so
                    // a repeat in one counts for all.
                    if (!f.keys.insert(f.last_key).second) out.duplicates_.emplace(f.path, f.last_key);
                    break;
                }
                default: break;
            }
            // True keeps the parsed value; false would drop it from the result.
            return true;
        };
        json value = json::parse(member.value.begin(), member.value.end(), watch, false);
        // A value that is not JSON spoils the whole object, as any other text that is not one.
        if (value.is_discarded()) return Args{};
        out.object_[*key] = std::move(value);
    }
    return out;
}

bool Args::too_deep(std::string_view key) const { return too_deep_.find(key) != too_deep_.end(); }

// The pointer leads into this Args and is valid only while it lives unchanged.
const json* Args::find(std::string_view key) const {
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

const std::string* Args::duplicate(std::string_view path) const {
    auto it = duplicates_.find(path);
    return it == duplicates_.end() ? nullptr : &it->second;
}

std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        // dump() adds the quotes and escapes, so the text a"b is shown as "a\"b".
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "unknown value";
    }
}

std::string invalid_type(const json& v, std::string_view expected) {
    return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& v, std::string_view expected) {
    return "invalid value: " + describe(v) + ", expected " + std::string(expected);
}

ArgResult<std::string> read_text(const json& v) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    return v.get<std::string>();
}

ArgResult<std::optional<std::string>> read_optional_text(const json& v) {
    if (v.is_null()) return std::optional<std::string>{};
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    return std::optional<std::string>(v.get<std::string>());
}

ArgResult<bool> read_bool(const json& v) {
    if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
    return v.get<bool>();
}

namespace {

// The parser stores whole numbers from 0 up as unsigned and negative ones as signed. For u16,
// 65535 is read, 65536 and -1 are invalid values, and 22.0 is an invalid type because it is a
// floating point number.
template <class U>
ArgResult<U> read_unsigned(const json& v, std::string_view name) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n <= std::numeric_limits<U>::max()) return static_cast<U>(n);
        return std::unexpected(invalid_value(v, name));
    }
    // Must follow the unsigned test, since is_number_integer() is true for unsigned numbers too.
    if (v.is_number_integer()) return std::unexpected(invalid_value(v, name));  // negative
    return std::unexpected(invalid_type(v, name));
}

}  // namespace

ArgResult<std::uint16_t> read_u16(const json& v) { return read_unsigned<std::uint16_t>(v, "u16"); }
ArgResult<std::uint32_t> read_u32(const json& v) { return read_unsigned<std::uint32_t>(v, "u32"); }

ArgResult<Fields> Fields::of(const json& v, const Args& args, const std::string& path, std::string_view record,
                             std::size_t count) {
    std::string expected = "struct " + std::string(record);
    if (v.is_array()) {
        // Checked here once so that Fields::get can index an array without a bounds check; callers
        // must keep every index below `count`.
        if (v.size() != count)
            return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected " + expected + " with " +
                                   std::to_string(count) + " elements");
    } else if (!v.is_object()) {
        return std::unexpected(invalid_type(v, expected));
    } else if (const std::string* duplicate = args.duplicate(path)) {
        return std::unexpected("duplicate field `" + *duplicate + "`");
    }
    Fields f;
    // Borrowed, not copied: the JSON value must outlive the Fields.
    f.value_ = &v;
    return f;
}

const json* Fields::get(std::size_t index, const char* name) const {
    if (value_->is_array()) return &(*value_)[index];
    auto it = value_->find(name);
    return it == value_->end() ? nullptr : &*it;
}

// Null counts as present, and an array that passed the length check lacks nothing, so this fails
// only for objects.
ArgResult<const json*> Fields::required(std::size_t index, const char* name) const {
    const json* v = get(index, name);
    if (!v) return std::unexpected("missing field `" + std::string(name) + "`");
    return v;
}

}  // namespace kelo_desktop_lib::ipc
