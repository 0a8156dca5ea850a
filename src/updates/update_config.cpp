#include "updates/update_config.h"

#include "updates/release_channel.h"

namespace qv::updates {

UpdateConfig build_update_config() {
    namespace rc = release_channel;
    UpdateConfig config;
    config.environment = std::string(rc::RELEASE_ENVIRONMENT);
    config.channel = std::string(rc::RELEASE_UPDATE_CHANNEL);
    config.api_root = std::string(rc::RELEASE_API_ROOT);
    config.download_hosts = rc::RELEASE_UPDATE_DOWNLOAD_HOSTS;
    config.manifest_url = "";
    config.catalog_enabled = true;
    config.signer_certificate_sha256 = std::string(rc::RELEASE_SIGNER_CERTIFICATE_SHA256);
    config.qr_hosts = {std::string(rc::RELEASE_STAGING_API_HOST)};
    for (const auto& host : rc::RELEASE_UPDATE_DOWNLOAD_HOSTS) {
        config.qr_hosts.push_back(host);
    }
    return config;
}

}  // namespace qv::updates
