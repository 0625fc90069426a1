#pragma once
// The records the commands read and answer, each declared once as its fields
// (kelo/core/fields.hpp): the reader of a record argument and the page's
// interface of every record follow from that list. A record argument is read
// from a JSON object by field name (unknown names ignored, a repeated name
// refused) or from an array of exactly its fields in order.
//
// How a field is read follows its member's type: std::optional may be absent
// or null; a bool with a default may be absent but not null; anything else
// is required.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "ipc/ipc_args.hpp"
#include "ipc/page_types.hpp"
#include "kelo/core/fields.hpp"
#include "kelo/core/json.hpp"

namespace kelo_desktop_lib::ipc {

using kelo_core::Field;

template <class T>
concept Record = kelo_core::HasFields<T> && requires { T::page_type; };

template <Record R>
ArgResult<R> read_record(const json& v, const Args& args, const std::string& path);

// One present, non-null value of type T; `path` locates it for a record.
template <class T>
ArgResult<T> read_value(const json& v, const Args& args, const std::string& path) {
    if constexpr (std::is_same_v<T, std::string>) {
        return read_text(v);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return read_u16(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        return read_bool(v);
    } else if constexpr (std::is_same_v<T, kelo_core::AuthMethod>) {
        auto r = kelo_core::read_auth_method(v);
        if (!r) return std::unexpected(r.error().full());
        return *r;
    } else {
        return read_record<T>(v, args, path);
    }
}

template <Record R>
ArgResult<R> read_record(const json& v, const Args& args, const std::string& path) {
    constexpr std::size_t count = std::tuple_size_v<std::decay_t<decltype(R::fields)>>;
    auto fields = Fields::of(v, args, path, R::page_type, count);
    if (!fields) return std::unexpected(fields.error());
    R out;
    std::string error;
    auto read_one = [&]<class T>(std::size_t index, const Field<R, T>& f) {
        const json* value = fields->get(index, f.name);
        const std::string at = path + "/" + (v.is_array() ? "#" : f.name);
        if constexpr (run::is_optional<T>::value) {
            if (!value || value->is_null()) return true;
            auto r = read_value<typename T::value_type>(*value, args, at);
            if (!r) return error = std::move(r.error()), false;
            (out.*f.member).emplace(std::move(*r));
        } else {
            // A bool keeps its default when absent; anything else is required.
            if (!value && std::is_same_v<T, bool>) return true;
            if (!value) return error = "missing field `" + std::string(f.name) + "`", false;
            auto r = read_value<T>(*value, args, at);
            if (!r) return error = std::move(r.error()), false;
            out.*f.member = std::move(*r);
        }
        return true;
    };
    bool ok = std::apply(
        [&](const auto&... f) {
            std::size_t index = 0;
            return (read_one(index++, f) && ...);
        },
        R::fields);
    if (!ok) return std::unexpected(error);
    return out;
}

// The page's interface of a record, as TypeScript. An argument's optional
// fields (and a bool with a default) may be left out; an answer holds every
// field, absent values as null.
enum class Direction { Argument, Answer };

template <Record R>
std::string page_interface(Direction direction) {
    std::string out = "export interface " + std::string(R::page_type) + " {\n";
    std::apply(
        [&]<class... T>(const Field<R, T>&... f) {
            const bool argument = direction == Direction::Argument;
            ((out += "  " + std::string(f.name) +
                     (argument && (run::is_optional<T>::value || std::is_same_v<T, bool>) ? "?: " : ": ") +
                     run::page_type<T>() + ";\n"),
             ...);
        },
        R::fields);
    return out + "}\n";
}

// Appends the page interfaces T needs: those of the records it holds, then
// its own (nothing for a type that holds no record).
template <class T>
void collect_interfaces(Direction direction, std::vector<std::string>& out) {
    if constexpr (run::is_optional<T>::value || run::is_vector<T>::value || run::is_expected<T>::value) {
        collect_interfaces<typename T::value_type>(direction, out);
    } else if constexpr (Record<T>) {
        std::apply([&]<class... F>(const Field<T, F>&...) { (collect_interfaces<F>(direction, out), ...); },
                   T::fields);
        out.push_back(page_interface<T>(direction));
    }
}

}  // namespace kelo_desktop_lib::ipc
