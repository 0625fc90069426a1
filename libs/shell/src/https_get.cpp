/*
 * Runs a blocking GET on a libcurl handle and streams the body to the caller's sink. https_get
 * configures the handle, and while curl_easy_perform runs, on_data forwards chunks and on_progress
 * polls the stop token; either can end the transfer through its return value. A Transfer on the
 * stack carries the sink's state from the callbacks to the code that turns the result into an
 * error text. https_get_text is the same request with a sink that gathers a string.
 */
#include "https_get.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kelo_shell::detail {
namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Redirects a release host may reasonably chain (a CDN, a storage bucket).
constexpr long kMaxRedirects = 10;

// Belongs to one https_get call: it borrows the handle and the sink and owns neither. `started`
// ensures that the sink hears of the start once.
struct Transfer {
    CURL* curl;
    const HttpsBodySink& sink;
    bool started = false;
    std::string sink_error;

    void start() {
        started = true;
        if (!sink.started) return;
        // libcurl reports -1 for an unknown length, which becomes nullopt; an announced length of
        // 0 is passed on as 0.
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        sink.started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
    }
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    // The start is announced here because the length is known only once the response headers have
    // arrived.
    if (!t.started) t.start();
    if (auto ok = t.sink.chunk(std::span<const char>(data, size * count)); !ok) {
        t.sink_error = ok.error();
        return 0;   // libcurl ends the request with CURLE_WRITE_ERROR
    }
    return size * count;
}

CurlHandle new_handle() {
    static std::once_flag once;
    // libcurl's global setup must precede the first handle; call_once makes concurrent first
    // callers wait for it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlHandle(curl_easy_init(), &curl_easy_cleanup);
}

// libcurl asks this about once a second, and more often while bytes flow.
int on_progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero result makes libcurl abort, and https_get then returns its general "network error
    // fetching" text.
    return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

}  // namespace

bool is_https_url(std::string_view url) { return url.starts_with("https://"); }

std::expected<void, std::string> https_get(const std::string& url, const HttpsOptions& options, const HttpsBodySink& sink) {
    if (!is_https_url(url)) return std::unexpected("refused " + url + ": only https addresses are allowed");
    CurlHandle curl = new_handle();
    if (!curl) return std::unexpected(std::string("network error: the HTTPS client failed to start"));
    Transfer transfer{.curl = curl.get(), .sink = sink, .started = false, .sink_error = {}};
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    // Without these two a redirect could lead to plain http: no request without them.
    if (curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") != CURLE_OK)
        return std::unexpected(std::string("network error: the HTTPS client cannot be limited to https"));
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    // With this, a status of 400 or above fails the request instead of handing the server's error
    // page to the sink as content.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);   // called from worker threads
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    if (options.timeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    // A default-constructed token can never be stopped, so the progress callback stays off for it.
    // libcurl gets a pointer to the caller's token, valid because `options` outlives the blocking
    // call.
    if (options.stop.stop_possible()) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &options.stop);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    // With 30 seconds, the request fails if connecting takes longer than 30 seconds, or if the
    // speed stays below 1 byte per second for 30 seconds.
    if (options.stall_timeout.count() > 0) {
        const auto seconds = static_cast<long>(options.stall_timeout.count());
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, seconds);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds);
    }

    const CURLcode code = curl_easy_perform(c);
    if (code == CURLE_OK) {
        // An empty body never reaches on_data, so the sink learns of the start here.
        if (!transfer.started) transfer.start();
        return {};
    }
    // The sink's own error is returned unchanged, since libcurl would report just a generic write
    // failure.
    if (code == CURLE_WRITE_ERROR && !transfer.sink_error.empty()) return std::unexpected(transfer.sink_error);
    const std::string detail = error_text[0] ? error_text : curl_easy_strerror(code);
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        return std::unexpected("the server answered HTTP " + std::to_string(status) + " for " + url);
    }
    // The first address was checked on entry, so this mainly reports a redirect to another scheme.
    if (code == CURLE_UNSUPPORTED_PROTOCOL)
        return std::unexpected("refused " + url + ": only https addresses are allowed (" + detail + ")");
    return std::unexpected("network error fetching " + url + ": " + detail);
}

std::expected<std::string, std::string> https_get_text(const std::string& url, const HttpsOptions& options) {
    std::string body;
    const auto keep = [&body](std::span<const char> chunk) -> std::expected<void, std::string> {
        body.append(chunk.data(), chunk.size());
        return {};
    };
    // On failure the part of the body already gathered is dropped and just the error is returned.
    if (auto done = https_get(url, options, {.started = nullptr, .chunk = keep}); !done) return std::unexpected(done.error());
    return body;
}

}  // namespace kelo_shell::detail
