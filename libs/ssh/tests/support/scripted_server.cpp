/*
 * Plays SSH peers with chosen behaviour. ScriptedServer's constructor makes a host key, listens
 * and starts one thread; that thread accepts a connection, exchanges keys and answers message
 * after message as script_ says, then takes the next connection. Test threads may read the outcome
 * while it runs, so answers_ is guarded by mu_ and the flags are atomic. SilentServer needs no
 * thread, only a listening socket.
 */
#include "support/scripted_server.hpp"

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

// The message-based server API is the simple one for a scripted peer.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace kelo_ssh_test {

namespace {

int bound_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

}  // namespace

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
    run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_.file("host_ed25519")});
    ssh_bind bind = ssh_bind_new();
    bind_ = bind;
    std::string key = dir_.file("host_ed25519");
    int port = free_port();
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1");
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BINDPORT, &port);
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY, key.c_str());
    if (!script_.pubkey_algorithms.empty())
        ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PUBKEY_ACCEPTED_KEY_TYPES, script_.pubkey_algorithms.c_str());
    // On failure port_ stays 0 and no thread starts, which is why the destructor asks joinable().
    if (ssh_bind_listen(bind) != SSH_OK) return;
    port_ = bound_port(ssh_bind_get_fd(bind));
    thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    // Set before the shutdown wakes the accept, so serve() leaves its loop. A connection still
    // being served holds the join until serve_one returns; a frozen one watches this flag.
    stopping_ = true;
    auto* bind = static_cast<ssh_bind>(bind_);
    ::shutdown(ssh_bind_get_fd(bind), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ssh_bind_free(bind);
}

std::vector<std::vector<std::string>> ScriptedServer::prompt_answers() const {
    std::lock_guard lock(mu_);
    return answers_;
}

void ScriptedServer::serve() {
    auto* bind = static_cast<ssh_bind>(bind_);
    while (!stopping_) {
        ssh_session session = ssh_new();
        if (ssh_bind_accept(bind, session) != SSH_OK) {
            ssh_free(session);
            if (stopping_) return;
            continue;
        }
        serve_one(session);
        ssh_disconnect(session);
        ssh_free(session);
    }
}

void ScriptedServer::serve_one(void* opaque) {
    auto* session = static_cast<ssh_session>(opaque);
    if (ssh_handle_key_exchange(session) != SSH_OK) return;
    const char* kbd_prompts[] = {"Uno: ", "Dos: ", "Tres: "};
    char kbd_echo[] = {0, 0, 0};
    ssh_key accepted = nullptr;
    if (!script_.accepted_pubkey_file.empty()) ssh_pki_import_pubkey_file(script_.accepted_pubkey_file.c_str(), &accepted);

    ssh_channel channel = nullptr;
    while (ssh_message message = ssh_message_get(session)) {
        int type = ssh_message_type(message);
        int subtype = ssh_message_subtype(message);
        // Branches set this once they have answered. Whatever is left false gets libssh's default
        // reply at the end of the loop, so a wrong password, an unknown key or an unsupported
        // request is refused.
        bool replied = false;
        if (type == SSH_REQUEST_AUTH) {
            ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE |
                                                      SSH_AUTH_METHOD_PUBLICKEY);
            if (subtype == SSH_AUTH_METHOD_PASSWORD && !script_.password.empty() &&
                script_.password == ssh_message_auth_password(message)) {
                replied = ssh_message_auth_reply_success(message, 0) == SSH_OK;
            } else if (subtype == SSH_AUTH_METHOD_INTERACTIVE && script_.endless_prompts) {
                // The opening request carries no answers and only draws the prompts; each response
                // is recorded first, then accepted or met with the same prompts again.
                if (ssh_message_auth_kbdint_is_response(message)) {
                    std::vector<std::string> answers;
                    for (int i = 0; i < ssh_userauth_kbdint_getnanswers(session); ++i)
                        answers.emplace_back(ssh_userauth_kbdint_getanswer(session, static_cast<unsigned>(i)));
                    std::lock_guard lock(mu_);
                    answers_.push_back(std::move(answers));
                    // With accept_after_rounds at 2, the first response makes the size 1 and
                    // brings new prompts, the second makes it 2 and signs in. At 0 no size
                    // matches, as one entry is already in. The list is not cleared between
                    // connections, so rounds add up over them.
                    if (answers_.size() == script_.accept_after_rounds) {
                        replied = ssh_message_auth_reply_success(message, 0) == SSH_OK;
                    }
                }
                if (!replied) {
                    ssh_message_auth_interactive_request(message, "", "", 3, kbd_prompts, kbd_echo);
                    replied = true;
                }
            } else if (subtype == SSH_AUTH_METHOD_PUBLICKEY && accepted &&
                       ssh_key_cmp(accepted, ssh_message_auth_pubkey(message), SSH_KEY_CMP_PUBLIC) == 0) {
                // A client may first ask with no signature whether the key would do, and gets only
                // a go-ahead. The signed request follows; libssh marks it VALID once the signature
                // checks out, and only then is the user signed in.
                if (ssh_message_auth_publickey_state(message) == SSH_PUBLICKEY_STATE_NONE) {
                    replied = ssh_message_auth_reply_pk_ok_simple(message) == SSH_OK;
                } else if (ssh_message_auth_publickey_state(message) == SSH_PUBLICKEY_STATE_VALID) {
                    pubkey_accepted_ = true;
                    replied = ssh_message_auth_reply_success(message, 0) == SSH_OK;
                }
            }
        } else if (type == SSH_REQUEST_CHANNEL_OPEN && subtype == SSH_CHANNEL_SESSION) {
            channel = ssh_message_channel_request_open_reply_accept(message);
            replied = channel != nullptr;
        } else if (type == SSH_REQUEST_CHANNEL) {
            // Terminal, environment and shell requests are all granted, but nothing is started
            // behind them.
            replied = ssh_message_channel_request_reply_success(message) == SSH_OK;
            if (subtype == SSH_CHANNEL_REQUEST_SHELL && script_.after_shell != Script::AfterShell::Serve) {
                // Freed here because the break below skips the free at the end of the loop.
                ssh_message_free(message);
                if (script_.after_shell == Script::AfterShell::Drop) {
                    ::shutdown(ssh_get_fd(session), SHUT_RDWR);
                } else {
                    // 300 KB, past the 256 KiB that clients accept in one
                    // packet, once the client has typed something (within 10 s).
                    char typed = 0;
                    if (script_.after_shell == Script::AfterShell::Oversized && channel &&
                        ssh_channel_read_timeout(channel, &typed, 1, 0, 10'000) > 0)
                        ssh_send_ignore(session, std::string(300'000, 'x').c_str());
                    // Frozen: the connection stays up but nothing is read or answered.
                    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                break;
            }
        }
        if (!replied) ssh_message_reply_default(message);
        ssh_message_free(message);
    }
    if (accepted) ssh_key_free(accepted);
}

SilentServer::SilentServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);  // the kernel completes the handshake; nobody ever reads
    port_ = bound_port(listener_);
}

// Connections were never accepted, so they wait in the listen queue and end with the listener.
SilentServer::~SilentServer() { ::close(listener_); }

}  // namespace kelo_ssh_test
