#pragma once

#include <string>

namespace kelo_core {

// A random version-4 UUID in its 36-character lower-case hyphenated form.
std::string new_uuid();

}  // namespace kelo_core
