#pragma once
// Back-pressure from whoever consumes a terminal's output: while the consumer
// is behind, the producer stops reading its source and waits to be resumed.

#include <functional>

namespace kelo_pty {

class OutputFlow {
public:
    virtual ~OutputFlow() = default;
    // True while the consumer holds more unconsumed output than it wants.
    virtual bool behind() const = 0;
    // Registers the callback to run (on any thread) when a consumer that was
    // behind has caught up, or has gone away. A new callback replaces the old.
    virtual void on_resume(std::function<void()> callback) = 0;
};

}  // namespace kelo_pty
