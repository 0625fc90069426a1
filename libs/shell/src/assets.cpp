/*
 * Serves files built into the program: a request path is matched against the asset table, its
 * extension picks a content type, and its Brotli data is unpacked in one call. The three functions
 * share no state and can be called in any order.
 */
#include <kelo/shell/assets.hpp>

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace kelo_shell {

// A linear scan for an exact, case-sensitive match; with duplicate paths the first entry wins, and
// null means no entry matched.
const Asset* find_asset(AssetTable table, std::string_view path) {
    if (path == "/") path = "/index.html";
    auto it = std::find_if(table.begin(), table.end(), [&](const Asset& a) { return path == a.path; });
    return it == table.end() ? nullptr : &*it;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    // The dot must follow the last slash: in "/v1.2/readme" the dot is at 3 and the slash at 5, so
    // the name has no extension.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const std::string_view ext = path.substr(dot);
        // Comparing both ranges to their ends keeps ".js" from matching ".json". Only the
        // request's side is lowercased, so table suffixes must be lower case.
        for (const auto& [suffix, type] : types)
            if (std::equal(ext.begin(), ext.end(), suffix.begin(), suffix.end(),
                           [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; }))
                return type;
    }
    return "application/octet-stream";
}

std::expected<std::string, std::string> decompress(const Asset& asset) {
    std::string out(asset.original_size, '\0');
    // Passed in as the buffer's capacity, it comes back as the bytes written, which exposes a
    // stream shorter than declared.
    std::size_t size = out.size();
    const auto result = BrotliDecoderDecompress(asset.size, asset.data, &size, reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.original_size)
        return std::unexpected(std::string("damaged embedded file ") + asset.path);
    return out;
}

}  // namespace kelo_shell
