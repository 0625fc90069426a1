#pragma once
// The shell's static configuration: fixed at build time, built by the
// application and handed to App::build.
#include <cstdint>
#include <string>
#include <vector>

#include <kelo/shell/assets.hpp>

namespace kelo_shell {

struct Rgb {
    std::uint8_t r, g, b;
};

struct WindowConfig {
    std::string label = "main";
    std::string title;
    int width = 1240, height = 780;          // logical pixels at creation
    int min_width = 760, min_height = 480;   // no maximum
    Rgb background{0x12, 0x14, 0x1D};        // shown until the page paints, opaque
    bool decorations = true;
    std::string url = "index.html";          // relative to the application's origin
};

// A picture as straight (not premultiplied) RGBA bytes, row by row, top row first.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;   // width * height * 4 bytes
};

// Where the self-updater looks for releases and whom it trusts.
struct UpdaterConfig {
    std::string endpoint;     // https URL of the release manifest
    std::string public_key;   // Base64 of the minisign public-key file (comment line and key line)
    std::string ca_file;      // PEM trust anchors instead of the system's; empty: the system's
};

struct Config {
    std::string app_id;         // reverse-domain identifier (names the data directory and the window's class)
    std::string product_name;   // also the browserName that WebDriver sessions ask for
    std::string version;
    WindowConfig window;
    Image icon;                 // every window's default icon; none when empty
    std::string csp;            // Content-Security-Policy header of every page response
    UpdaterConfig updater;
    AssetTable assets;
};

// The origin the page is served from; the window's url is resolved against it.
inline constexpr const char* kOrigin = "kelo://app";

}  // namespace kelo_shell
