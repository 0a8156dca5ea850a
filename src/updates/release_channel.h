#pragma once
// Where this build looks for releases. The service and download hosts and the approved signer are
// deployment settings chosen when the product is built (CMake cache variables QV_UPDATE_*); a
// build made without them points at reserved ".invalid" names, so its checks fail quietly and it
// never launches an installer.
#include <string>
#include <string_view>
#include <vector>

namespace qv::release_channel {

// "staging" or "production": the environment every catalog must declare.
extern const std::string_view RELEASE_ENVIRONMENT;
// "staging" or "production": the channel requested and expected.
extern const std::string_view RELEASE_UPDATE_CHANNEL;
// HTTPS root of the update service API, path "/api/v1", no trailing "/".
extern const std::string_view RELEASE_API_ROOT;
// Approved download hosts (compared in lower case).
extern const std::vector<std::string> RELEASE_UPDATE_DOWNLOAD_HOSTS;
// Host of the staging API, approved (with the download hosts) in companion install codes.
extern const std::string_view RELEASE_STAGING_API_HOST;
// SHA-256 of the publisher's Authenticode signer certificate; empty when not configured.
extern const std::string_view RELEASE_SIGNER_CERTIFICATE_SHA256;

}  // namespace qv::release_channel
