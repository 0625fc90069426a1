/*
 * Turns a JSON request into a typed C++ call and the result back into JSON, with the types taken
 * from the command function's own signature at compile time. call_bound reads the arguments one by
 * one through read_arg and decode, calls the function and passes its result to encode. contract_of
 * walks the same signature without calling anything, so the types the page is told follow the
 * function. Keys are matched to parameters by position alone, so their order must be that of the
 * declaration.
 */
#pragma once
// Glue between the command table and the command functions: reads each
// parameter of a command function from the request in declaration order
// (the application state first), calls it, and encodes its result.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ipc/dispatcher.hpp"
#include "ipc/error.hpp"
#include "ipc/ipc_args.hpp"
#include "ipc/page_channel.hpp"
#include "ipc/page_types.hpp"
#include "ipc/record_fields.hpp"
#include "kelo/core/channel_ref.hpp"
#include "kelo/core/json.hpp"
#include "state/state.hpp"

namespace kelo_desktop_lib::run {

// What one call sees of its request.
struct Call {
    std::string_view name;
    // The two references borrow from whoever builds the Call, so it must not be kept beyond the
    // run of the command.
    const ipc::Args& args;
    const ChannelResolver& channels;
    std::shared_ptr<state::AppState> state;  // null until managed
};

// An argument that may be any JSON value, null included, but must be present.
struct AnyJson {
    nlohmann::json value;
};

// Reads one value of type T found under `key`.
template <class T>
ipc::ArgResult<T> decode(const Call& call, const char* key, const nlohmann::json& v) {
    using namespace ipc;
    // Types are matched exactly, and whatever is not named here is read as a record; a new scalar
    // parameter type needs its own branch.
    if constexpr (std::is_same_v<T, std::string>) {
        return read_text(v);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        return read_optional_text(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        return read_bool(v);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return read_u16(v);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return read_u32(v);
    } else if constexpr (std::is_same_v<T, AnyJson>) {
        return AnyJson{v};
    } else if constexpr (std::is_same_v<T, PageChannelPtr>) {
        const auto id = kelo_core::channel_ref(v);
        if (!id) return std::unexpected(invalid_type(v, "a channel reference {\"__channel\": id}"));
        // No resolver at all and an id it does not know end in the same error, so a command never
        // gets a null channel from here.
        PageChannelPtr ch = call.channels ? call.channels(*id) : nullptr;
        if (!ch) return std::unexpected("unknown channel " + std::to_string(*id));
        return ch;
    } else {
        // The key becomes the start of the record's path, such as "/input" for the key input.
        return ipc::read_record<T>(v, call.args, "/" + std::string(key));
    }
}

template <class T>
ipc::ArgResult<T> read_arg(const Call& call, const char* key) {
    // Comes before the lookup, so a value nested too deeply is refused whatever type the parameter
    // has.
    if (call.args.too_deep(key)) return std::unexpected(std::string(ipc::too_deep_text));
    const nlohmann::json* v = call.args.find(key);
    if (!v) {
        // An absent key is an empty optional for an optional parameter and an error for any other.
        if constexpr (is_optional<T>::value) {
            return T{};
        } else {
            return std::unexpected("command " + std::string(call.name) + " missing required key " + key);
        }
    }
    return decode<T>(call, key, *v);
}

// ---- results ----

inline Outcome ok_json(std::string json) { return {true, std::move(json)}; }
inline Outcome fail_text(const std::string& text) { return {false, kelo_core::dump(nlohmann::json(text))}; }

// The order of the branches matters: a string can be iterated too, so it has to be caught before
// the list case at the end.
template <class T>
std::string encode_value(const T& v) {
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return "null";
    } else if constexpr (std::is_same_v<T, kelo_core::Json> || std::is_same_v<T, nlohmann::json>) {
        return kelo_core::dump(v);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
        return kelo_core::dump(nlohmann::json(v));
    } else if constexpr (is_optional<T>::value) {
        return v ? encode_value(*v) : "null";
    } else if constexpr (requires { kelo_core::to_json(v); }) {
        return kelo_core::dump(kelo_core::to_json(v));
    } else {
        // A list.
        std::string out = "[";
        for (const auto& item : v) {
            // The size is 1 only while the opening bracket stands alone, so the comma precedes
            // every item but the first: "a" and "b" give ["a","b"].
            if (out.size() > 1) out += ',';
            out += encode_value(item);
        }
        return out + "]";
    }
}

template <class R>
Outcome encode(R&& r) {
    using T = std::decay_t<R>;
    if constexpr (is_expected<T>::value) {
        // A command's own error goes out in its to_json form, unlike the plain JSON string
        // fail_text makes for a call that could not be bound.
        if (!r) return {false, kelo_core::dump(r.error().to_json())};
        // A void expected has no value to dereference, so its success is sent as null.
        if constexpr (std::is_void_v<typename T::value_type>) {
            return ok_json("null");
        } else {
            return ok_json(encode_value(*r));
        }
    } else {
        return ok_json(encode_value(r));
    }
}

// ---- binding ----

template <class Params>
struct first_is_state : std::false_type {};
// A function without parameters does not match this form and falls back to false above.
template <class First, class... Rest>
struct first_is_state<std::tuple<First, Rest...>> : std::is_same<First, state::AppState> {};

template <class F>
struct Signature;
// Decaying strips references and const, so the values can be held in a tuple and a
// state::AppState& parameter compares equal to state::AppState.
template <class R, class... A>
struct Signature<R (*)(A...)> {
    using Params = std::tuple<std::decay_t<A>...>;
    using Result = R;
};

inline std::string state_not_managed(std::string_view name) {
    return "state not managed for field `state` on command `" + std::string(name) +
           "`. You must call `.manage()` before using this command";
}

// Reads the parameters of Fn (a state reference first when Fn takes one),
// stopping at the first failure, then calls Fn.
template <auto Fn, std::size_t N>
Outcome call_bound(const Call& call, const std::array<const char*, N>& keys) {
    using Params = typename Signature<decltype(Fn)>::Params;
    constexpr bool takes_state = first_is_state<Params>::value;
    // Shifts keys against parameters: with a state parameter and two keys, first is 1, the tuple
    // has 3 entries and keys[0] belongs to parameter 1.
    constexpr std::size_t first = takes_state ? 1 : 0;
    static_assert(std::tuple_size_v<Params> == first + N, "one key per argument");

    if constexpr (takes_state) {
        // Checked before any argument is read, so a call made too early gets this answer even if
        // its arguments are bad as well.
        if (!call.state) return fail_text(state_not_managed(call.name));
    }
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        // Each slot starts empty and is filled when its argument is read, so parameter types need
        // no default constructor.
        std::tuple<std::optional<std::tuple_element_t<first + I, Params>>...> values;
        std::string failure;
        const char* failed_key = nullptr;
        [[maybe_unused]] auto read_one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
            auto v = read_arg<std::tuple_element_t<first + K, Params>>(call, keys[K]);
            if (!v) {
                failure = std::move(v.error());
                failed_key = keys[K];
                return false;
            }
            std::get<K>(values).emplace(std::move(*v));
            return true;
        };
        // The fold runs left to right and stops at the first false, so failed_key names the
        // earliest bad argument and is set whenever this branch is entered. With no keys the fold
        // is true and the function is called directly.
        if (!(read_one(std::integral_constant<std::size_t, I>{}) && ...)) {
            return fail_text("invalid args `" + std::string(failed_key) + "` for command `" + std::string(call.name) +
                             "`: " + failure);
        }
        if constexpr (takes_state) {
            // Every slot is filled by now, and each is moved out once. The shared pointer in call
            // keeps the state alive while Fn uses the reference.
            return encode(Fn(*call.state, std::move(*std::get<I>(values))...));
        } else {
            return encode(Fn(std::move(*std::get<I>(values))...));
        }
    }(std::make_index_sequence<N>{});
}

// The page's view of Fn bound to `keys` (the caller names the command).
template <auto Fn, std::size_t N>
CommandContract contract_of(const std::array<const char*, N>& keys) {
    using Params = typename Signature<decltype(Fn)>::Params;
    constexpr std::size_t first = first_is_state<Params>::value ? 1 : 0;
    CommandContract shape{{}, {}, page_type<typename Signature<decltype(Fn)>::Result>(), {}};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (shape.args.emplace_back(keys[I], page_type<std::tuple_element_t<first + I, Params>>()), ...);
        (ipc::collect_interfaces<std::tuple_element_t<first + I, Params>>(ipc::Direction::Argument, shape.records), ...);
    }(std::make_index_sequence<N>{});
    // Arguments and result feed the same list of records; the direction passed along says which
    // side a type was met on.
    ipc::collect_interfaces<typename Signature<decltype(Fn)>::Result>(ipc::Direction::Answer, shape.records);
    return shape;
}

}  // namespace kelo_desktop_lib::run
