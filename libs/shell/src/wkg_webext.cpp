// Web-process extension: hands byte messages of the page's channels to
// window.__kelo as Uint8Array, without any text encoding on the way, and sets
// how the web process gives freed memory back.
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>

namespace {

// The page's current main-frame script context, kept on the page object.
constexpr const char* kContextKey = "kelo-js-context";

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    g_object_set_data_full(G_OBJECT(page), kContextKey, webkit_frame_get_js_context(frame), g_object_unref);
}

// Hands one byte message of a channel to the page.
void deliver(JSCContext* context, JSCValue* bridge, GVariant* item) {
    guint64 channel = 0, seq = 0;
    GVariant* payload = nullptr;
    g_variant_get(item, "(tt@ay)", &channel, &seq, &payload);
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(payload, &size, 1);
    // The array is allocated by the engine and filled by one copy: wrapping
    // our memory as an ArrayBuffer aborts the web process.
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    gsize length = 0;
    if (size) std::memcpy(jsc_value_typed_array_get_data(array, &length), data, size);
    JSCValue* id = jsc_value_new_number(context, static_cast<double>(channel));
    JSCValue* number = jsc_value_new_number(context, static_cast<double>(seq));
    JSCValue* result = jsc_value_object_invoke_method(bridge, "_b", JSC_TYPE_VALUE, id, JSC_TYPE_VALUE, number,
                                                      JSC_TYPE_VALUE, array, G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(number);
    g_object_unref(id);
    g_object_unref(array);
    g_variant_unref(payload);
}

// A user message carries several byte messages, in order.
gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), "kelo.bytes") != 0) return FALSE;
    auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kContextKey));
    if (!context) return TRUE;
    JSCValue* bridge = jsc_context_get_value(context, "__kelo");
    if (jsc_value_is_object(bridge)) {
        GVariant* items = webkit_user_message_get_parameters(message);
        GVariantIter iter;
        g_variant_iter_init(&iter, items);
        while (GVariant* item = g_variant_iter_next_value(&iter)) {
            deliver(context, bridge, item);
            g_variant_unref(item);
        }
    }
    g_object_unref(bridge);
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    // The software GL's framebuffers, textures and glyph atlases come and go as
    // terminal tabs are shown and hidden. Once such a block is freed, glibc raises
    // its mmap threshold, so the blocks after it are taken from the heap and stay
    // resident after they are freed. A fixed threshold keeps every large block in
    // a mapping of its own, which goes back to the system when it is freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
