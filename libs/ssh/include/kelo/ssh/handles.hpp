/*
 * Each alias binds a libssh pointer type to the library function that releases it. unique_ptr
 * skips its deleter for null, so an empty handle makes no libssh call.
 */
#pragma once
// Owning handles of libssh objects.

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <memory>

namespace kelo_ssh {

struct KeyFree {
    void operator()(ssh_key k) const { ssh_key_free(k); }
};
// ssh_free also frees the channels still attached to the session, so a ChannelPtr has to go before
// its session.
struct SessionFree {
    void operator()(ssh_session s) const { ssh_free(s); }
};
struct ChannelFree {
    void operator()(ssh_channel c) const { ssh_channel_free(c); }
};
struct EventFree {
    void operator()(ssh_event e) const { ssh_event_free(e); }
};
struct StringFree {
    void operator()(char* s) const { ssh_string_free_char(s); }
};

using KeyPtr = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyFree>;
using SessionPtr = std::unique_ptr<std::remove_pointer_t<ssh_session>, SessionFree>;
using ChannelPtr = std::unique_ptr<std::remove_pointer_t<ssh_channel>, ChannelFree>;
using EventPtr = std::unique_ptr<std::remove_pointer_t<ssh_event>, EventFree>;
using SshCharPtr = std::unique_ptr<char, StringFree>;

}  // namespace kelo_ssh
