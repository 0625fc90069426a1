// The web view: page bridge (script message handlers), navigation limits,
// automation, and handing queued messages to the page.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core.hpp"
#include "gtk_native.hpp"
#include "platform.hpp"

#ifndef KELO_SHELL_WEBEXT_DIR
#error "KELO_SHELL_WEBEXT_DIR must name the build folder of the web-process extension"
#endif
#ifndef KELO_SHELL_WEBEXT_FROM_PROGRAM
#error "KELO_SHELL_WEBEXT_FROM_PROGRAM must name the installed extension's folder relative to the program's"
#endif

namespace kelo_shell::detail {
namespace {

constexpr const char* kBridgeHandler = "kelo";       // requests, answered through the reply
constexpr const char* kControlHandler = "kelo_ctl";  // acks and channel closes, no answer
constexpr const char* kBytesMessage = "kelo.bytes";   // understood by wkg_webext.cpp
// Bytes gathered into one user message: large enough that the per-message
// cost vanishes for small chunks, small enough that the page starts on the
// first chunks of a flood without waiting for the rest.
constexpr std::size_t kBytesPerUserMessage = 1024 * 1024;

bool is_directory(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder holding the web-process extension: where the install puts it,
// relative to the program's folder, else the build tree's folder.
std::string webext_dir(const std::string& program) {
    if (const auto slash = program.rfind('/'); slash != std::string::npos) {
        const std::string installed = program.substr(0, slash) + "/" KELO_SHELL_WEBEXT_FROM_PROGRAM;
        if (is_directory(installed)) return installed;
    }
    return KELO_SHELL_WEBEXT_DIR;
}

bool own_page(const char* uri) {
    const std::string prefix = std::string(kOrigin) + "/";
    return uri && (std::strncmp(uri, prefix.c_str(), prefix.size()) == 0 || std::strcmp(uri, "about:blank") == 0);
}

gboolean on_request(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto& core = *static_cast<Core*>(data);
    // Answers are built in the message's own context, which is kept alive
    // (with the reply) until the answer goes out on the main thread.
    struct Held {
        Held(JSCContext* c, WebKitScriptMessageReply* r)
            : context(JSC_CONTEXT(g_object_ref(c))), reply(webkit_script_message_reply_ref(r)) {}
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() {
            g_object_unref(context);
            webkit_script_message_reply_unref(reply);
        }
        JSCContext* context;
        WebKitScriptMessageReply* reply;
    };
    auto held = std::make_shared<Held>(jsc_value_get_context(value), reply);
    ReplySink sink = [held](const std::string& answer) {
        // JSON text holds no raw NUL, so a C string carries it whole.
        JSCValue* text = jsc_value_new_string(held->context, answer.c_str());
        webkit_script_message_reply_return_value(held->reply, text);
        g_object_unref(text);
    };
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    core.receive(text ? std::string_view(text) : std::string_view(), std::move(sink));
    g_free(text);
    return TRUE;
}

void on_control(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    static_cast<Core*>(data)->receive_control(text);
    g_free(text);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // The bridge belongs to the app's own page: the view never shows another
    // origin, and pages cannot open windows.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (own_page(uri)) return FALSE;
    std::fprintf(stderr, "kelo shell: navigation to %s refused\n", uri ? uri : "(none)");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto& core = *static_cast<Core*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, core.config.product_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(core.config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The driver drives the one window the app has.
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) {
                         return static_cast<Core*>(d)->native->view;
                     }),
                     &core);
}

}  // namespace

WebKitWebView* create_web_view(Core& core) {
    Native& native = *core.native;
    native.context = webkit_web_context_new();
    register_app_scheme(core, native.context);
    webkit_web_context_set_web_extensions_directory(native.context, webext_dir(native.program).c_str());
    if (native.automation) {
        webkit_web_context_set_automation_allowed(native.context, TRUE);
        g_signal_connect(native.context, "automation-started", G_CALLBACK(on_automation_started), &core);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const gchar* const allow[] = {"kelo://app/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-with-reply-received::kelo", G_CALLBACK(on_request), &core);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, nullptr);
    g_signal_connect(content, "script-message-received::kelo_ctl", G_CALLBACK(on_control), &core);
    webkit_user_content_manager_register_script_message_handler(content, kControlHandler);

    WebKitSettings* settings = webkit_settings_new();
    // Page console output helps when a WebDriver test fails; users see none.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, native.automation);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", native.context,
                                              "user-content-manager", content, "settings", settings,
                                              "is-controlled-by-automation", static_cast<gboolean>(native.automation),
                                              nullptr));
    g_object_unref(settings);
    g_object_unref(content);

    const Rgb bg = core.config.window.background;
    const GdkRGBA colour{bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &colour);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<Core*>(data)->page_changed();
                     }),
                     &core);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                         std::fprintf(stderr, "kelo shell: the page's process ended (reason %d)\n",
                                      static_cast<int>(reason));
                         static_cast<Core*>(data)->page_changed();
                     }),
                     &core);
    if (native.automation)
        g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                             native_quit(*static_cast<Core*>(data));
                         }),
                         &core);
    return view;
}

namespace {

// Byte messages travel to the web process in few user messages, each carrying
// several of them: the cost of a user message, not of the bytes, limits small
// chunks.
void send_bytes(WebKitWebView* view, std::vector<ByteMessage>& messages) {
    std::size_t next = 0;
    while (next < messages.size()) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ttay)"));
        std::size_t carried = 0;
        do {
            ByteMessage& message = messages[next++];
            carried += message.data.size();
            // The bytes move into the GVariant without another copy.
            auto* data = new std::vector<std::uint8_t>(std::move(message.data));
            GBytes* bytes = g_bytes_new_with_free_func(
                data->data(), data->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, data);
            g_variant_builder_add(&builder, "(tt@ay)", static_cast<guint64>(message.channel),
                                  static_cast<guint64>(message.seq),
                                  g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE));
            g_bytes_unref(bytes);
        } while (next < messages.size() && carried < kBytesPerUserMessage);
        webkit_web_view_send_message_to_page(view, webkit_user_message_new(kBytesMessage, g_variant_builder_end(&builder)),
                                             nullptr, nullptr, nullptr);
    }
}

}  // namespace

void native_flush(Core& core) {
    OutboxBatch batch = core.outbox->take();
    WebKitWebView* view = core.native ? core.native->view : nullptr;
    if (!view) return;
    // Scripts and user messages share the one connection to the web process,
    // which handles them in the order they are sent: the runs keep their order.
    for (auto& part : batch) {
        if (!part.script.empty())
            webkit_web_view_evaluate_javascript(view, part.script.data(), static_cast<gssize>(part.script.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
        else
            send_bytes(view, part.bytes);
    }
}

}  // namespace kelo_shell::detail
