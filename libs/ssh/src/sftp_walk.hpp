#pragma once
// Where a walk of remote folders stands (the size count and the folder
// download): the server's real path of every folder it is inside. A folder
// already on that path is a link back to where the walk came from, and the
// walk stops at a depth no real tree reaches.

#include "kelo/ssh/file_listing.hpp"
#include "kelo/ssh/sftp_client.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelo_ssh::sftp::detail {

inline constexpr std::size_t kMaxDepth = 256;

// A name from a listing stands for one entry inside its folder; anything that
// would lead elsewhere is no plain name.
inline bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

class RemoteWalk {
public:
    enum class Step { Enter, Loop, TooDeep };

    // Before entering the folder `path`, named `name` in the folder the walk
    // is in (any name for the walk's start). Only the start, links and odd
    // names cost the server a REALPATH: a plain folder's real path is its
    // parent's joined with its name.
    Step enter(const Client& session, const std::string& path, std::string_view name, bool is_link) {
        if (real_.size() >= kMaxDepth) return Step::TooDeep;
        std::string real;
        if (real_.empty() || is_link || !plain_name(name)) {
            auto resolved = session.realpath(path);
            real = resolved ? std::move(*resolved) : path;
        } else {
            real = join_remote(real_.back(), name);
        }
        if (std::find(real_.begin(), real_.end(), real) != real_.end()) return Step::Loop;
        real_.push_back(std::move(real));
        return Step::Enter;
    }
    void leave() { real_.pop_back(); }

private:
    std::vector<std::string> real_;
};

}  // namespace kelo_ssh::sftp::detail
