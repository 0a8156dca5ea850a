/*
 * Takes the release_channel build values under the update code's names and assembles them into one
 * UpdateConfig. Its HTTPS options stay at their defaults.
 */
#include "updates/update_config.h"

#include "updates/release_channel.h"

namespace qv::updates {

const std::string_view UPDATE_ENVIRONMENT = release_channel::RELEASE_ENVIRONMENT;
const std::string_view UPDATE_CHANNEL = release_channel::RELEASE_UPDATE_CHANNEL;
const std::vector<std::string>& UPDATE_DOWNLOAD_HOSTS = release_channel::RELEASE_UPDATE_DOWNLOAD_HOSTS;

UpdateConfig build_update_config() {
    namespace rc = release_channel;
    UpdateConfig config;
    config.environment = std::string(UPDATE_ENVIRONMENT);
    config.channel = std::string(UPDATE_CHANNEL);
    config.api_root = std::string(rc::RELEASE_API_ROOT);
    config.download_hosts = UPDATE_DOWNLOAD_HOSTS;
    config.manifest_url = std::string(UPDATE_MANIFEST_URL);
    config.catalog_enabled = UPDATE_CATALOG_ENABLED;
    config.signer_certificate_sha256 = std::string(rc::RELEASE_SIGNER_CERTIFICATE_SHA256);
    // The staging API host comes first, then each download host in order; duplicates are not
    // removed.
    config.qr_hosts = {std::string(rc::RELEASE_STAGING_API_HOST)};
    for (const auto& host : rc::RELEASE_UPDATE_DOWNLOAD_HOSTS) {
        config.qr_hosts.push_back(host);
    }
    return config;
}

}  // namespace qv::updates
