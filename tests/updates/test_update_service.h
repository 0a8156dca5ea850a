#pragma once
// A real HTTPS update service on 127.0.0.1 (an ephemeral port) with a certificate from a test CA.
// The client reaches it under the test host names through libcurl's connect-to mapping and
// trusts it only through the CA file: nothing leaves the machine, and TLS is verified as in
// production. Each path answers with a reply the test sets.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/iso8601.h"
#include "test_pki.h"
#include "updates/update_config.h"

namespace qv::testing {

inline constexpr const char* TEST_API_HOST = "api.updates.example";
inline constexpr const char* TEST_DOWNLOAD_HOST = "downloads.updates.example";
inline constexpr const char* TEST_STAGING_HOST = "api.staging.updates.example";

struct Reply {
    enum class Framing {
        Length,    // Content-Length and the whole body
        Chunked,   // no Content-Length
        Declared,  // Content-Length `declared_length`; the body is sent, then the server waits
        Stall,     // no Content-Length; the body is sent, then nothing until the service stops
    };
    Reply() = default;
    Reply(int status_code, std::string content, std::string type = "application/octet-stream",
          std::vector<std::pair<std::string, std::string>> extra_headers = {},
          Framing body_framing = Framing::Length, std::uint64_t declared = 0)
        : status(status_code),
          body(std::move(content)),
          content_type(std::move(type)),
          headers(std::move(extra_headers)),
          framing(body_framing),
          declared_length(declared) {}

    int status = 200;
    std::string body;
    std::string content_type = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> headers;
    Framing framing = Framing::Length;
    std::uint64_t declared_length = 0;
};

struct RecordedRequest {
    std::string method;
    std::string path;  // with the query
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names
};

class TestUpdateService {
public:
    explicit TestUpdateService(const std::filesystem::path& folder);
    ~TestUpdateService();
    TestUpdateService(const TestUpdateService&) = delete;
    TestUpdateService& operator=(const TestUpdateService&) = delete;

    int port() const { return port_; }
    const TestPki& pki() const { return pki_; }
    // The CA file and the host names mapped to this server.
    updates::HttpsOptions https() const;
    // A production-shaped configuration pointing at this service.
    updates::UpdateConfig config() const;

    void set_reply(const std::string& method, const std::string& path, Reply reply);
    void set_json(const std::string& method, const std::string& path, const nlohmann::json& body,
                  int status = 200);
    std::vector<RecordedRequest> requests() const;
    // Bytes sent of stalled bodies so far.
    std::uint64_t stalled_bytes_sent() const;

private:
    struct Impl;
    TestPki pki_;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// A release and a catalog that pass every rule at NOW, for the test hosts.
inline constexpr const char* TEST_NOW = "2026-08-12T10:00:00Z";
iso8601::UtcTime test_now();
std::string sha256_hex(const std::string& bytes);
nlohmann::json desktop_release(const std::string& version, const std::string& installer_bytes = "installer");
nlohmann::json android_release(const std::string& version);
nlohmann::json catalog(const nlohmann::json& desktop, const nlohmann::json& android,
                       std::int64_t catalog_version = 7);

}  // namespace qv::testing
