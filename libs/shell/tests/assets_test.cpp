// The embedded table generated from fixtures/page at build time.
#include <gtest/gtest.h>

#include <kelo/shell/assets.hpp>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Reads the source file as raw bytes, since binary mode keeps the font comparable byte for byte.
// The path brings its own leading slash, and a file that can't be opened gives an empty string.
std::string fixture(const std::string& rel) {
    std::ifstream in(std::string(KELO_FIXTURE_PAGE) + rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, EveryFileRoundTripsAndMetadataFilesAreLeftOut) {
    const auto table = kelo_shell::embedded_assets();
    // The exact count catches an extra entry that the lookups by name below would not notice.
    ASSERT_EQ(table.size(), 3u);
    for (const char* path : {"/index.html", "/app.js", "/fonts/mono.woff2"}) {
        const auto* asset = kelo_shell::find_asset(table, path);
        ASSERT_NE(asset, nullptr) << path;
        auto body = kelo_shell::decompress(*asset);
        ASSERT_TRUE(body) << body.error();
        EXPECT_EQ(*body, fixture(path)) << path;
    }
    // The repetitive bundle really is stored compressed.
    EXPECT_LT(kelo_shell::find_asset(table, "/app.js")->size, fixture("/app.js").size() / 4);
    EXPECT_EQ(kelo_shell::find_asset(table, "/._app.js"), nullptr);
}

TEST(EmbeddedAssets, LookupIsExact) {
    const auto table = kelo_shell::embedded_assets();
    // Compares addresses: the root path must yield the very entry of the index page, not a copy.
    EXPECT_EQ(kelo_shell::find_asset(table, "/"), kelo_shell::find_asset(table, "/index.html"));
    // Nothing is normalised before the lookup: a missing leading slash, other letter case, a
    // trailing slash, a folder name or a dot-dot segment each miss.
    for (const char* miss : {"", "index.html", "/INDEX.HTML", "/app.js/", "/fonts", "/../app.js", "/missing.css"})
        EXPECT_EQ(kelo_shell::find_asset(table, miss), nullptr) << miss;
}

TEST(EmbeddedAssets, DamagedStreamIsAnError) {
    const auto& good = *kelo_shell::find_asset(kelo_shell::embedded_assets(), "/app.js");
    const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00};
    // The stream is five bytes long and claims to unpack to 100, so the error must come back as a
    // result rather than a crash.
    const kelo_shell::Asset broken{"/broken.js", garbage, sizeof garbage, 100};
    EXPECT_FALSE(kelo_shell::decompress(broken));
    // A good stream whose recorded size is wrong is refused too.
    const kelo_shell::Asset wrong_size{"/app.js", good.data, good.size, good.original_size + 1};
    EXPECT_FALSE(kelo_shell::decompress(wrong_size));
}

TEST(ContentType, ByExtension) {
    // Letter case is ignored, as .SVG shows, and only the last extension counts, so .tar.gz is
    // judged by gz. A dot in a folder name gives the file no type, and unknown or absent
    // extensions fall back to octet-stream.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-3f2a9c1d.js", "text/javascript; charset=utf-8"},
        {"/assets/index-3f2a9c1d.css", "text/css; charset=utf-8"},
        {"/assets/jetbrains-mono-latin-400.woff2", "font/woff2"},
        {"/assets/jetbrains-mono-latin-400.woff", "font/woff"},
        {"/logo.SVG", "image/svg+xml"},
        {"/data.json", "application/json"},
        {"/assets.v2/LICENSE", "application/octet-stream"},
        {"/archive.tar.gz", "application/octet-stream"},
        {"/noext", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(kelo_shell::content_type_for(path), type) << path;
}

}  // namespace
