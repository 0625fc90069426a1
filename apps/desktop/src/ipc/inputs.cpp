/*
 * Turns a record argument, given as a JSON object or array, into its typed struct or the text of
 * the first failure. Each read function lets Fields::of check the shape, then pulls the fields
 * through a Reader that writes into the struct and one shared error string. The calls are joined
 * by &&, so reading stops at the first field that fails and its text is what the caller gets. A
 * field's index serves the array form and its name the object form, so the two must describe the
 * same field.
 */
#include "ipc/inputs.hpp"

#include "kelo/core/json.hpp"

namespace kelo_desktop_lib {
namespace {

using ipc::ArgResult;
using ipc::Fields;
using nlohmann::json;

// Reads field `index`/`name` of a record into `out`; false with `error` set
// on the first failure.
class Reader {
public:
    // Keeps references only: the Fields and the error string must outlive the Reader.
    Reader(const Fields& f, std::string& error) : f_(f), error_(error) {}

    template <class T, class Fn>
    bool required(std::size_t index, const char* name, T& out, Fn read) {
        // Fails only when an object lacks the key; a null is present and goes on to `read`, which
        // for a text answers "invalid type: null, expected a string".
        auto v = f_.required(index, name);
        if (!v) return failed(v.error());
        return take(read(**v), out);
    }

    template <class T, class Fn>
    bool optional(std::size_t index, const char* name, T& out, Fn read) {
        const json* v = f_.get(index, name);
        // Absent and null both leave `out` at its initial value without calling `read`. In the
        // array form null is the way to leave a field out, since the length must match.
        if (!v || v->is_null()) return true;
        return take(read(*v), out);
    }

private:
    // `out` is written only on success, so a failed field keeps its initial value.
    template <class R, class T>
    bool take(R&& r, T& out) {
        if (!r) return failed(std::move(r.error()));
        out = std::move(*r);
        return true;
    }
    bool failed(std::string e) {
        error_ = std::move(e);
        return false;
    }

    const Fields& f_;
    std::string& error_;
};

// Reduces the core reader's layered error to the plain text that the Reader stores.
ArgResult<kelo_core::AuthMethod> read_auth(const json& v) {
    auto r = kelo_core::read_auth_method(v);
    if (!r) return std::unexpected(r.error().full());
    return *r;
}

template <class T>
ArgResult<std::optional<T>> as_optional(ArgResult<T> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>(std::move(*r));
}

}  // namespace

ArgResult<cmd_hosts::HostInput> cmd_hosts::HostInput::read(const json& v, const ipc::Args& args,
                                                           const std::string& path) {
    // The count must equal the number of fields read below, here indexes 0 to 9. An array of 9 is
    // answered "invalid length 9, expected struct HostInput with 10 elements".
    auto f = Fields::of(v, args, path, "HostInput", 10);
    if (!f) return std::unexpected(f.error());
    HostInput in;
    std::string error;
    Reader r(*f, error);
    auto opt_text = [](const json& x) { return ipc::read_optional_text(x); };
    // The order decides which error is reported: with both label and port missing, the page reads
    // "missing field `label`". Only presence and type are checked, so an empty hostname or port 0
    // passes.
    bool ok = r.optional(0, "id", in.id, opt_text) && r.required(1, "label", in.label, ipc::read_text) &&
              r.required(2, "hostname", in.hostname, ipc::read_text) &&
              r.required(3, "port", in.port, ipc::read_u16) &&
              r.required(4, "username", in.username, ipc::read_text) &&
              r.required(5, "auth", in.auth, read_auth) && r.optional(6, "group", in.group, opt_text) &&
              r.optional(7, "password", in.password, opt_text) &&
              r.optional(8, "privateKey", in.private_key, opt_text) &&
              r.optional(9, "passphrase", in.passphrase, opt_text);
    if (!ok) return std::unexpected(error);
    return in;
}

ArgResult<cmd_misc::SnippetInput> cmd_misc::SnippetInput::read(const json& v, const ipc::Args& args,
                                                               const std::string& path) {
    auto f = Fields::of(v, args, path, "SnippetInput", 3);
    if (!f) return std::unexpected(f.error());
    SnippetInput in;
    std::string error;
    Reader r(*f, error);
    bool ok = r.optional(0, "id", in.id, ipc::read_optional_text) && r.required(1, "name", in.name, ipc::read_text) &&
              r.required(2, "command", in.command, ipc::read_text);
    if (!ok) return std::unexpected(error);
    return in;
}

ArgResult<connect::QuickTarget> connect::QuickTarget::read(const json& v, const ipc::Args& args,
                                                           const std::string& path) {
    auto f = Fields::of(v, args, path, "QuickTarget", 3);
    if (!f) return std::unexpected(f.error());
    QuickTarget q;
    std::string error;
    Reader r(*f, error);
    // All three must be given; the struct's initial port does not stand in for a missing one.
    bool ok = r.required(0, "hostname", q.hostname, ipc::read_text) && r.required(1, "port", q.port, ipc::read_u16) &&
              r.required(2, "username", q.username, ipc::read_text);
    if (!ok) return std::unexpected(error);
    return q;
}

ArgResult<connect::ConnRequest> connect::ConnRequest::read(const json& v, const ipc::Args& args,
                                                           const std::string& path) {
    auto f = Fields::of(v, args, path, "ConnRequest", 5);
    if (!f) return std::unexpected(f.error());
    ConnRequest req;
    std::string error;
    Reader r(*f, error);
    // Must match the path under which Args::parse noted repeated names: "/request/quick" when the
    // request is an object, "/request/#" when it is an array. With another path a repeated name
    // inside the quick target would go unnoticed.
    std::string quick_path = path + "/" + (v.is_array() ? "#" : "quick");
    auto quick = [&](const json& x) { return as_optional(QuickTarget::read(x, args, quick_path)); };
    // Neither hostId nor quick is required here, and giving both is no error either; a caller must
    // cope with every combination.
    bool ok = r.optional(0, "hostId", req.host_id, ipc::read_optional_text) &&
              r.optional(1, "quick", req.quick, quick) &&
              r.optional(2, "password", req.password, ipc::read_optional_text) &&
              r.optional(3, "passphrase", req.passphrase, ipc::read_optional_text);
    if (!ok) return std::unexpected(error);
    // "remember": absent means false, but null is a type error.
    if (const json* remember = f->get(4, "remember")) {
        auto b = ipc::read_bool(*remember);
        if (!b) return std::unexpected(b.error());
        req.remember = *b;
    }
    return req;
}

ArgResult<cmd_forwards::ForwardInput> cmd_forwards::ForwardInput::read(const json& v, const ipc::Args& args,
                                                                       const std::string& path) {
    auto f = Fields::of(v, args, path, "ForwardInput", 7);
    if (!f) return std::unexpected(f.error());
    ForwardInput in;
    std::string error;
    Reader r(*f, error);
    // Both ports take the whole range 0 to 65535, so a bindPort of 0 is accepted, while 65536
    // fails as an invalid value.
    bool ok = r.optional(0, "id", in.id, ipc::read_optional_text) && r.required(1, "label", in.label, ipc::read_text) &&
              r.required(2, "hostId", in.host_id, ipc::read_text) &&
              r.required(3, "bindHost", in.bind_host, ipc::read_text) &&
              r.required(4, "bindPort", in.bind_port, ipc::read_u16) &&
              r.required(5, "destHost", in.dest_host, ipc::read_text) &&
              r.required(6, "destPort", in.dest_port, ipc::read_u16);
    if (!ok) return std::unexpected(error);
    return in;
}

}  // namespace kelo_desktop_lib
