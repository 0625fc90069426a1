#pragma once
// A local HTTPS server (fixtures/https_server.py) with a throwaway
// certificate for 127.0.0.1, made by openssl in the server's own temporary
// folder and trusted only through ca_file().
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <kelo/test/temp_dir.hpp>

namespace kelo_shell_test {

void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);

class HttpsTestServer {
public:
    // Throws std::runtime_error when the certificate or the server cannot be made.
    HttpsTestServer();
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // https://127.0.0.1:<port><path>
    std::string url(std::string_view path) const;
    // Writes a file the server answers at "/<name>".
    void serve(const std::string& name, std::string_view content) const;
    const std::filesystem::path& ca_file() const { return ca_file_; }

private:
    kelo_test::TempDir dir_{"kelo-updater"};
    std::filesystem::path root_;
    std::filesystem::path ca_file_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace kelo_shell_test
