#include "state/channel_sink.hpp"

#include "state/session_event.hpp"

namespace kelo_desktop_lib::state {

void ChannelSink::closed(std::optional<std::string> reason) {
    // Out of the registry first, dropped outside its lock, then announced:
    // by the time the page sees "closed" the id is gone.
    auto entry = sessions_->take(id_);
    entry.reset();
    on_event_->send_json(session_event::closed(reason));
}

}  // namespace kelo_desktop_lib::state
