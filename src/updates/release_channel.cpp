/*
 * Defines the release settings declared in the header. The hosts, API root and signer fingerprint
 * come from QV_UPDATE_* macros the build may define; each #ifndef supplies a fallback only when
 * the build left that macro undefined.
 */
#include "updates/release_channel.h"

// The build passes these in; the defaults name no real host.
#ifndef QV_UPDATE_API_ROOT
#define QV_UPDATE_API_ROOT "https://api.updates.quorvane.invalid/api/v1"
#endif
#ifndef QV_UPDATE_DOWNLOAD_HOST
#define QV_UPDATE_DOWNLOAD_HOST "downloads.updates.quorvane.invalid"
#endif
#ifndef QV_UPDATE_STAGING_API_HOST
#define QV_UPDATE_STAGING_API_HOST "api.staging.updates.quorvane.invalid"
#endif
#ifndef QV_UPDATE_SIGNER_SHA256
#define QV_UPDATE_SIGNER_SHA256 ""
#endif

namespace qv::release_channel {

const std::string_view RELEASE_ENVIRONMENT = "production";
const std::string_view RELEASE_UPDATE_CHANNEL = "production";
const std::string_view RELEASE_API_ROOT = QV_UPDATE_API_ROOT;
// Holds exactly one entry, the single download host macro; approving a second download host means
// adding it to this list.
const std::vector<std::string> RELEASE_UPDATE_DOWNLOAD_HOSTS = {QV_UPDATE_DOWNLOAD_HOST};
const std::string_view RELEASE_STAGING_API_HOST = QV_UPDATE_STAGING_API_HOST;
const std::string_view RELEASE_SIGNER_CERTIFICATE_SHA256 = QV_UPDATE_SIGNER_SHA256;

}  // namespace qv::release_channel
