#pragma once
// One linear pass over a JSON text, without building it: how deep it nests,
// and the top-level members of an object. Texts from outside are measured with
// these before anything recursive or costly per level looks at them.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace kelo_core {

// The deepest nesting of arrays and objects that any JSON text from outside may
// have; far beyond what any record needs.
inline constexpr std::size_t max_json_nesting = 128;

// The deepest nesting of arrays and objects in `text` (0 for a scalar), or
// limit + 1 as soon as it goes past `limit`. Brackets inside strings do not
// count; the text is not otherwise checked.
std::size_t json_nesting(std::string_view text, std::size_t limit = max_json_nesting);

// One member of an object: the raw text of its key (between the quotes,
// escapes left as written) and the whole text of its value.
struct JsonMember {
    std::string_view key;
    std::string_view value;
};

// The members of the object that `text` holds, in text order, with white space
// around it allowed. Nothing when the text is not an object whose brackets and
// strings are balanced. Values are delimited, not validated.
std::optional<std::vector<JsonMember>> json_object_members(std::string_view text);

}  // namespace kelo_core
