#pragma once
// GET over HTTPS (libcurl). Plain http, and redirects to it, are refused.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace kelo_shell::detail {

struct HttpsOptions {
    std::string ca_file;                           // PEM trust anchors; empty: the system's
    std::chrono::milliseconds timeout{0};          // the whole request; 0: no limit
    std::chrono::seconds stall_timeout{0};         // connecting, or no byte received, for this long; 0: no limit
    std::stop_token stop;                          // a stop request ends the request within about a second
};

struct HttpsBodySink {
    // Once, before the first chunk (or at the end of an empty body), with the
    // announced length when the server sent one.
    std::function<void(std::optional<std::uint64_t> length)> started;
    // Each chunk in order; an error ends the request with that error.
    std::function<std::expected<void, std::string>(std::span<const char> chunk)> chunk;
};

bool is_https_url(std::string_view url);

// Fails with a text naming the URL: an HTTP status of 400 or above, a refused
// address, or a network failure (the text then starts with "network error").
std::expected<void, std::string> https_get(const std::string& url, const HttpsOptions& options, const HttpsBodySink& sink);

std::expected<std::string, std::string> https_get_text(const std::string& url, const HttpsOptions& options);

}  // namespace kelo_shell::detail
