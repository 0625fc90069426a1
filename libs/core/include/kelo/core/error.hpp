#pragma once
// A failure of the lower layers (store, keyring, pseudo-terminal): the
// component's own message wrapped in short context texts naming the step
// that failed, outermost context first.

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace kelo_core {

class Error {
public:
    explicit Error(std::string cause) { chain_.push_back(std::move(cause)); }

    // Wraps this error in one more (outer) context text.
    Error&& context(std::string text) && {
        chain_.insert(chain_.begin(), std::move(text));
        return std::move(*this);
    }

    // The outermost text only: what a start-up failure shows.
    const std::string& display() const { return chain_.front(); }

    // The whole chain joined by ": ", outermost first.
    std::string full() const;

    const std::vector<std::string>& chain() const { return chain_; }

private:
    std::vector<std::string> chain_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string cause) { return std::unexpected(Error(std::move(cause))); }

}  // namespace kelo_core
