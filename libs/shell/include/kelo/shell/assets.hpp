#pragma once
// The page's files, stored Brotli-compressed inside the program and served
// from the application's own origin.
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kelo_shell {

struct Asset {
    const char* path;                 // absolute path within the origin, e.g. "/index.html"
    const unsigned char* data;        // Brotli stream (RFC 7932)
    std::size_t size;                 // compressed size
    std::size_t original_size;        // size after decompression
};

using AssetTable = std::span<const Asset>;

// The table that kelo_embed_assets() generated for this program (see
// cmake/EmbedAssets.cmake). Defined by the generated file, so a program that
// uses it must call kelo_embed_assets in its CMakeLists.
AssetTable embedded_assets();

// The entry whose key equals `path` exactly, or nullptr. "/" stands for
// "/index.html".
const Asset* find_asset(AssetTable table, std::string_view path);

// Content type of a path by its extension; unknown extensions are served as
// "application/octet-stream".
std::string_view content_type_for(std::string_view path);

// Decompresses one entry; fails with a text when the stream is damaged or its
// size differs from the recorded one.
std::expected<std::string, std::string> decompress(const Asset& asset);

}  // namespace kelo_shell
