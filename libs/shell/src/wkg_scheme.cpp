// The application's own origin: the embedded files, decompressed on request,
// with their content type and the page's security policy in one header set.
#include <libsoup/soup.h>

#include <string>

#include "core.hpp"
#include "gtk_native.hpp"

namespace kelo_shell::detail {
namespace {

void respond(WebKitURISchemeRequest* request, int status, std::string_view type, std::string body, const Config& config) {
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    // Setting the header set replaces a content type set on its own, so both
    // go into the same set.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", std::string(type).c_str());
    if (!config.csp.empty()) soup_message_headers_replace(headers, "Content-Security-Policy", config.csp.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const Core& core = *static_cast<const Core*>(data);
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    const std::string host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    const std::string path = uri ? g_uri_get_path(uri) : "";
    if (uri) g_uri_unref(uri);

    const Asset* asset = host == "app" ? find_asset(core.config.assets, path) : nullptr;
    if (!asset) {
        respond(request, 404, "text/plain; charset=utf-8", "not found", core.config);
        return;
    }
    auto body = decompress(*asset);
    if (!body) {
        respond(request, 500, "text/plain; charset=utf-8", body.error(), core.config);
        return;
    }
    respond(request, 200, content_type_for(asset->path), std::move(*body), core.config);
}

}  // namespace

void register_app_scheme(Core& core, WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, "kelo", on_scheme_request, &core, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // A secure context (module scripts, crypto) whose module scripts load with CORS.
    webkit_security_manager_register_uri_scheme_as_secure(security, "kelo");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kelo");
}

}  // namespace kelo_shell::detail
