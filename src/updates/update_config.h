#pragma once
// The update settings of this build in one record, so the flow and the tests hand the same shape
// around: production code takes build_update_config(); tests point it at a loopback service
// with their own test CA.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace qv::updates {

// This build's update settings under the names the update code uses.
extern const std::string_view UPDATE_ENVIRONMENT;              // RELEASE_ENVIRONMENT
extern const std::string_view UPDATE_CHANNEL;                  // RELEASE_UPDATE_CHANNEL
extern const std::vector<std::string>& UPDATE_DOWNLOAD_HOSTS;  // RELEASE_UPDATE_DOWNLOAD_HOSTS
inline constexpr std::string_view UPDATE_MANIFEST_URL = "";    // a plain manifest is not used
inline constexpr bool UPDATE_CATALOG_ENABLED = true;           // the update service catalog is

// How HTTPS requests reach the service. The application leaves both empty (the system's trust
// store, real name resolution); tests set them to reach a loopback server under test names.
struct HttpsOptions {
    std::string ca_file;                  // PEM bundle trusted instead of the system store
    std::vector<std::string> connect_to;  // libcurl CONNECT_TO entries "host:port:address:port"
    // Raised when the application leaves: every transfer made with these options ends soon after.
    const std::atomic<bool>* leaving = nullptr;
};

struct UpdateConfig {
    std::string environment;                  // UPDATE_ENVIRONMENT
    std::string channel;                      // UPDATE_CHANNEL
    std::string api_root;                     // RELEASE_API_ROOT
    std::vector<std::string> download_hosts;  // UPDATE_DOWNLOAD_HOSTS
    std::string manifest_url;                 // UPDATE_MANIFEST_URL; empty: not used
    bool catalog_enabled = true;              // UPDATE_CATALOG_ENABLED
    std::string signer_certificate_sha256;    // approved Authenticode signer; empty: none
    std::vector<std::string> qr_hosts;        // hosts approved in companion install codes
    HttpsOptions https;

    // A source of releases: the catalog or a plain manifest URL.
    bool source_configured() const { return catalog_enabled || !manifest_url.empty(); }
};

// The values this build was made with.
UpdateConfig build_update_config();

}  // namespace qv::updates
