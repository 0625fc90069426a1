#pragma once
// Back-pressure from whoever consumes a terminal's output (the page): while
// the consumer is behind, the producer (an SSH shell, a local terminal)
// stops reading its source but keeps sending input, so Ctrl-C gets through.
// Nothing is dropped: what was held back follows once the consumer caught up.

#include <functional>

namespace kelo_core {

class OutputFlow {
public:
    virtual ~OutputFlow() = default;
    // True while the consumer holds more unconsumed output than it wants.
    virtual bool behind() const = 0;
    // Registered once, before any output. The consumer calls it (from any
    // thread) whenever it has caught up after being behind, and when it has
    // gone away. A new callback replaces the old one.
    virtual void on_resume(std::function<void()> wake) = 0;
};

}  // namespace kelo_core
