#pragma once
// A record's fields declared once, as its JSON names beside its members: a
// record lists them as `static constexpr std::tuple fields{field("id",
// &Host::id), ...}`, and its JSON writer and readers follow from that list.

#include <tuple>

namespace kelo_core {

template <class R, class T>
struct Field {
    const char* name;
    T R::*member;
};

template <class R, class T>
constexpr Field<R, T> field(const char* name, T R::*member) {
    return {name, member};
}

template <class R>
concept HasFields = requires { std::tuple_size<std::decay_t<decltype(R::fields)>>::value; };

}  // namespace kelo_core
