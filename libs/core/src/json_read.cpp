/*
 * Reads an auth method and the saved-secrets flags from JSON text, returning failures as Error
 * values. Both text readers go through parse_checked, which also notes the top-level names that
 * occur more than once, because the parsed object no longer shows them. Each reader then decides
 * which repeats matter for the members it uses. read_auth_method starts from an already parsed
 * value and so cannot notice repeats.
 */
#include <set>

#include "kelo/core/json.hpp"

namespace kelo_core {
namespace {

using nlohmann::json;

const char* type_name(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "boolean";
        case json::value_t::string: return "string";
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::binary: return "bytes";
        case json::value_t::discarded: return "nothing";
        default: return "number";
    }
}

std::unexpected<Error> invalid_type(const json& v, std::string_view expected) {
    return fail("invalid type: " + std::string(type_name(v)) + ", expected " + std::string(expected));
}

// A parsed top-level value and every member name its object repeats.
struct Parsed {
    json value;
    std::set<std::string, std::less<>> repeated;
};

Result<Parsed> parse_checked(std::string_view text) {
    Parsed out;
    std::set<std::string, std::less<>> seen;
    // The parser reports keys of the outermost object at depth 1 and those of nested objects
    // deeper, so {"nested":{"a":1,"a":2}} records no repeat.
    auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1) {
            std::string key = parsed.get<std::string>();
            if (seen.contains(key)) {
                out.repeated.insert(std::move(key));
            } else {
                seen.insert(std::move(key));
            }
        }
        // Returning false here would make the parser discard the element; the callback only
        // watches.
        return true;
    };
    try {
        out.value = json::parse(text.begin(), text.end(), watch);
    } catch (const json::exception& e) {
        return fail(e.what());
    }
    return out;
}

std::unexpected<Error> repeated_field(std::string_view name) {
    return fail("duplicate field `" + std::string(name) + "`");
}

// An absent member and an explicit null both give an empty optional, while "" stays a present,
// empty string.
Result<std::optional<std::string>> optional_text(const json& obj, const char* name) {
    auto it = obj.find(name);
    if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return invalid_type(*it, "a string or null");
    return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

Result<AuthMethod> read_auth_method(const json& v) {
    if (!v.is_object()) return invalid_type(v, "internally tagged enum AuthMethod");
    auto kind = v.find("kind");
    if (kind == v.end()) return fail("missing field `kind`");
    if (!kind->is_string()) return invalid_type(*kind, "a variant name");
    const auto& name = kind->get_ref<const std::string&>();
    if (name == "password") return AuthPassword{};
    if (name == "agent") return AuthAgent{};
    if (name != "key") return fail("unknown variant `" + name + "`, expected one of `password`, `key`, `agent`");
    // Reached only for "key", so a wrongly typed "path" or "keyId" does not fail the other kinds.
    auto path = optional_text(v, "path");
    if (!path) return std::unexpected(path.error());
    auto key_id = optional_text(v, "keyId");
    if (!key_id) return std::unexpected(key_id.error());
    return AuthKey{std::move(*path), std::move(*key_id)};
}

// Only the members a variant reads count when repeated: "kind" always, "path"
// and "keyId" for a key; a password or agent method ignores the others.
Result<AuthMethod> parse_auth_method(std::string_view text) {
    auto parsed = parse_checked(text);
    if (!parsed) return std::unexpected(parsed.error());
    // Tested before the value is read, so a repeated "kind" is the error reported even when its
    // value is also wrong.
    if (parsed->repeated.contains("kind")) return repeated_field("kind");
    auto method = read_auth_method(parsed->value);
    // Which repeats count depends on the variant, so this has to follow the read; an error from
    // the read is returned unchanged.
    if (method && std::holds_alternative<AuthKey>(*method)) {
        for (const char* name : {"path", "keyId"})
            if (parsed->repeated.contains(name)) return repeated_field(name);
    }
    return method;
}

Result<SavedSecrets> parse_saved_secrets(std::string_view text) {
    auto parsed = parse_checked(text);
    if (!parsed) return std::unexpected(parsed.error());
    const json& v = parsed->value;
    if (!v.is_object()) return invalid_type(v, "struct SavedSecrets");
    SavedSecrets out;
    std::optional<Error> failure;
    // Each failing branch stores its error in `failure` and then yields false through the comma
    // operator, because the fold below passes on nothing but bools.
    auto read_flag = [&](const Field<SavedSecrets, bool>& f) {
        if (parsed->repeated.contains(f.name)) return failure = repeated_field(f.name).error(), false;
        auto it = v.find(f.name);
        if (it == v.end()) return failure = fail(std::string("missing field `") + f.name + "`").error(), false;
        if (!it->is_boolean()) return failure = invalid_type(*it, "a boolean").error(), false;
        out.*f.member = it->get<bool>();
        return true;
    };
    // The && fold stops at the first false, so flags are read in the order of SavedSecrets::fields
    // and the first bad one is the error returned.
    std::apply([&](const auto&... f) { (read_flag(f) && ...); }, SavedSecrets::fields);
    if (failure) return std::unexpected(std::move(*failure));
    return out;
}

}  // namespace kelo_core
