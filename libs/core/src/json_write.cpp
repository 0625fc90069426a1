#include "kelo/core/json.hpp"

namespace kelo_core {
namespace {

template <class T>
Json opt(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

struct AuthWriter {
    Json operator()(const AuthPassword&) const { return Json{{"kind", "password"}}; }
    Json operator()(const AuthAgent&) const { return Json{{"kind", "agent"}}; }
    Json operator()(const AuthKey& k) const {
        return Json{{"kind", "key"}, {"path", opt(k.path)}, {"keyId", opt(k.key_id)}};
    }
};

}  // namespace

Json to_json(const AuthMethod& v) { return std::visit(AuthWriter{}, v); }

Json to_json(const SavedSecrets& v) {
    return Json{{"password", v.password}, {"privateKey", v.private_key}, {"passphrase", v.passphrase}};
}

Json to_json(const Host& v) {
    return Json{{"id", v.id},
                {"label", v.label},
                {"hostname", v.hostname},
                {"port", v.port},
                {"username", v.username},
                {"auth", to_json(v.auth)},
                {"group", opt(v.group)},
                {"savedSecrets", to_json(v.saved_secrets)},
                {"os", opt(v.os)},
                {"createdAt", v.created_at},
                {"updatedAt", v.updated_at},
                {"lastUsedAt", opt(v.last_used_at)}};
}

Json to_json(const KnownHost& v) {
    return Json{{"host", v.host},
                {"port", v.port},
                {"keyType", v.key_type},
                {"fingerprint", v.fingerprint},
                {"publicKey", v.public_key},
                {"addedAt", v.added_at}};
}

Json to_json(const SshKey& v) {
    return Json{{"id", v.id},
                {"label", v.label},
                {"kind", v.kind},
                {"publicKey", v.public_key},
                {"fingerprint", v.fingerprint},
                {"hasPassphrase", v.has_passphrase},
                {"createdAt", v.created_at}};
}

Json to_json(const Snippet& v) {
    return Json{{"id", v.id},
                {"name", v.name},
                {"command", v.command},
                {"createdAt", v.created_at},
                {"updatedAt", v.updated_at}};
}

Json to_json(const Forward& v) {
    return Json{{"id", v.id},
                {"label", v.label},
                {"hostId", v.host_id},
                {"bindHost", v.bind_host},
                {"bindPort", v.bind_port},
                {"destHost", v.dest_host},
                {"destPort", v.dest_port},
                {"createdAt", v.created_at}};
}

Json to_json(const FileEntry& v) {
    return Json{{"name", v.name},
                {"path", v.path},
                {"isDir", v.is_dir},
                {"isSymlink", v.is_symlink},
                {"size", v.size},
                {"modified", opt(v.modified)},
                {"permissions", opt(v.permissions)}};
}

// Invalid UTF-8 never makes writing fail: it is replaced by U+FFFD.
std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string dump(const nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace kelo_core
