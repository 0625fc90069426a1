#pragma once
// The page's (TypeScript) name of each type a command reads or answers, for
// the command contract the page is checked against (page_contract_main.cpp).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/page_channel.hpp"
#include "kelo/core/records.hpp"

namespace kelo_desktop_lib::run {

struct AnyJson;

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

template <class T>
std::string page_type() {
    if constexpr (std::is_void_v<T> || std::is_same_v<T, std::nullptr_t>) {
        return "null";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "string";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (std::is_integral_v<T>) {
        return "number";
    } else if constexpr (std::is_same_v<T, AnyJson> || std::is_same_v<T, nlohmann::json>) {
        return "unknown";
    } else if constexpr (std::is_same_v<T, PageChannelPtr>) {
        // Any channel: what it carries is the calling code's business.
        return "Channel<never>";
    } else if constexpr (is_vector<T>::value) {
        return page_type<typename T::value_type>() + "[]";
    } else if constexpr (is_optional<T>::value) {
        return page_type<typename T::value_type>() + " | null";
    } else if constexpr (is_expected<T>::value) {
        return page_type<typename T::value_type>();  // a command's result: its value
    } else if constexpr (std::is_same_v<T, kelo_core::AuthMethod>) {
        return "AuthMethod";
    } else {
        return std::string(T::page_type);
    }
}

}  // namespace kelo_desktop_lib::run
