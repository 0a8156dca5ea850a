#pragma once
// The contracts of the update service: the release catalog answered by the update check, and the
// update manifest the update dialog shows and the download consumes. Validation is strict and
// ordered; the first broken rule fails with its own sentence (ValidationError), which the
// callers wrap.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/iso8601.h"

namespace qv::updates {

inline constexpr std::string_view DESKTOP_PLATFORM = "windows-x64";
inline constexpr std::string_view ANDROID_PLATFORM = "android";
inline constexpr std::string_view ANDROID_PACKAGE_NAME = "com.example.vantrel_capture";
inline constexpr std::string_view ARTIFACT_PATH_PREFIX = "/updates/artifacts/";
inline constexpr std::size_t MAX_RELEASE_NOTES_CHARACTERS = 20000;
inline constexpr std::size_t MAX_PUBLISHED_CHARACTERS = 80;
inline constexpr std::size_t MAX_TIMESTAMP_CHARACTERS = 40;
inline constexpr std::size_t MIN_ARTIFACT_TOKEN_CHARACTERS = 40;
inline constexpr std::size_t MAX_ARTIFACT_TOKEN_CHARACTERS = 1800;
// The companion's token travels in the install QR code, which the phone must still read off a
// 320-pixel image on a screen: with the other payload fields a 512-character token gives a URL
// of about 1,300 bytes, while codes for tokens much beyond 600 characters stop decoding once
// slightly blurred and tokens of 800 no longer fit the renderer at all.
inline constexpr std::size_t MAX_COMPANION_ARTIFACT_TOKEN_CHARACTERS = 512;

// The seven keys of a catalog, in the service's order.
extern const std::vector<std::string> CATALOG_KEYS;

// Checks the six manifest keys and returns them normalised: versions and "published" trimmed,
// "sha256" in lower case.
nlohmann::json validate_update_manifest(const nlohmann::json& value);

// One release of a catalog for `platform` ("windows-x64" or "android"), normalised: fingerprints
// in lower case. `now` decides whether its download authorization has expired.
nlohmann::json validate_release(const nlohmann::json& value, std::string_view platform,
                                const std::vector<std::string>& approved_hosts, iso8601::UtcTime now);

// The whole catalog for this build's environment and channel, its releases validated. A build
// whose own environment or channel is neither "staging" nor "production" refuses every catalog
// with UpdateError; every other failure is a ValidationError with the rule's sentence.
nlohmann::json validate_update_catalog(const nlohmann::json& value, std::string_view environment,
                                       std::string_view channel,
                                       const std::vector<std::string>& approved_hosts, iso8601::UtcTime now);

// The update manifest of a validated desktop release, with "artifact_token", "artifact_id",
// "signature_required" and "signer_certificate_sha256" carried along.
nlohmann::json catalog_release_to_manifest(const nlohmann::json& release);

// The current time in the form the validators take.
iso8601::UtcTime utc_now();

}  // namespace qv::updates
