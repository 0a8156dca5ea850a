/*
 * Checks JSON from the update service against fixed key sets and ordered rules, and throws
 * ValidationError through refuse at the first rule that breaks. validate_update_catalog checks the
 * envelope, the build's environment and channel, and the catalog version. It then passes each
 * non-null "desktop" and "android" entry to validate_release. That function checks the key set for
 * the platform, the versions, the artifact identity, the download URL, the hashes, the notes, the
 * time stamps and the token, and returns a copy with its fingerprints lower-cased.
 * validate_update_manifest rebuilds the plain manifest form, and catalog_release_to_manifest maps
 * a validated release onto those manifest keys.
 */
#include "updates/update_catalog.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "common/errors.h"
#include "updates/update_text.h"
#include "updates/update_url.h"
#include "updates/version.h"

namespace qv::updates {

namespace {

using nlohmann::json;

// These lists are used with has_exactly, so any extra or missing key fails the whole contract.
const std::vector<std::string> MANIFEST_KEYS = {"latest_version", "minimum_supported", "installer_url",
                                                "sha256",         "release_notes",     "published"};
// A desktop release has these twelve keys; an Android release has fifteen, the three below added.
const std::vector<std::string> DESKTOP_RELEASE_KEYS = {
    "platform",         "version",        "minimum_version",    "artifact_id",
    "download_url",     "sha256",         "release_notes",      "published_at",
    "token_expires_at", "artifact_token", "signature_required", "signer_certificate_sha256"};
const std::vector<std::string> ANDROID_EXTRA_KEYS = {"package_name", "minimum_desktop_version",
                                                     "android_signing_certificate_sha256"};

[[noreturn]] void refuse(const std::string& message) {
    throw ValidationError(message);
}

// JSON object keys are unique, so an equal size plus every listed key present leaves no room for
// any other key. For example, six keys with "published" missing but "extra" added keep size 6, yet
// contains("published") fails.
bool has_exactly(const json& value, const std::vector<std::string>& keys) {
    if (!value.is_object() || value.size() != keys.size()) {
        return false;
    }
    return std::all_of(keys.begin(), keys.end(), [&](const std::string& key) { return value.contains(key); });
}

// Returns a pointer into `value` rather than a copy. A missing key and a non-string value both
// give null, so callers treat them the same way.
const std::string* text_of(const json& value, const char* key) {
    const auto found = value.find(key);
    return found != value.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

bool is_hex_text(const json& value, const char* key) {
    const std::string* text = text_of(value, key);
    return text != nullptr && update_text::is_sha256_hex(*text);
}

// The limit is measured with update_text::character_count, not with the string's byte size.
bool valid_release_notes(const json& value, const char* key) {
    const std::string* text = text_of(value, key);
    return text != nullptr && update_text::character_count(*text) <= MAX_RELEASE_NOTES_CHARACTERS;
}

// nlohmann stores non-negative parsed integers as unsigned, so both forms are compared. A parsed 1
// is unsigned and matches expected 1, while 1.0 is neither form and fails.
bool integer_equals(const json& value, std::int64_t expected) {
    if (value.is_number_unsigned()) {
        return expected >= 0 && value.get<std::uint64_t>() == static_cast<std::uint64_t>(expected);
    }
    return value.is_number_integer() && value.get<std::int64_t>() == expected;
}

// A zoned time stamp of at most 40 characters; returns its instant.
iso8601::UtcTime timestamp(const json& release, const char* key, const std::string& label) {
    // Missing, non-string and overlong text all fail with the same sentence as unparsable text.
    const std::string* text = text_of(release, key);
    if (text == nullptr || update_text::character_count(*text) > MAX_TIMESTAMP_CHARACTERS) {
        refuse(label + " is invalid.");
    }
    const auto parsed = update_text::parse_zoned_time(*text);
    if (!parsed) {
        refuse(label + " is invalid.");
    }
    // Only a time without an offset gets its own sentence: it names no single instant.
    if (!parsed->has_offset()) {
        refuse(label + " requires a timezone.");
    }
    return iso8601::to_utc(*parsed);
}

void check_download_url(const json& release, std::string_view platform, const std::string& artifact_id,
                        const std::vector<std::string>& approved_hosts) {
    const std::string* url = text_of(release, "download_url");
    // Without a URL the empty parts go through the same checks, so no null pointer is read.
    const UrlParts parts = url != nullptr ? split_url(*url) : UrlParts{};
    if (!passes_https_rule(parts)) {
        refuse("Artifact URL must use HTTPS.");
    }
    const bool approved_host =
        std::any_of(approved_hosts.begin(), approved_hosts.end(),
                    [&](const std::string& host) { return update_text::ascii_lower(host) == parts.host; });
    // Every platform other than the desktop one must end in ".apk".
    const std::string_view ending = platform == DESKTOP_PLATFORM ? ".exe" : ".apk";
    if (!approved_host || !ends_with_ignoring_case(parts.path, ending)) {
        refuse("Artifact URL is not on the approved HTTPS origin.");
    }
    // A query or port is refused even on an approved host with the right ending.
    if (parts.has_query || parts.has_port) {
        refuse("Artifact URL contains unsupported routing data.");
    }
    // The path must equal the prefix plus the id exactly. With the ending rule above, a desktop id
    // such as "abc.exe" needs the path "/updates/artifacts/abc.exe".
    if (parts.path != std::string(ARTIFACT_PATH_PREFIX) + artifact_id) {
        refuse("Artifact URL does not match its immutable identity.");
    }
}

}  // namespace

// check_updates uses the same list to check the answer's shape before validation.
const std::vector<std::string> CATALOG_KEYS = {"ok",      "schema_version", "catalog_version", "environment",
                                               "channel", "desktop",        "android"};

// Truncated to microseconds to match the validators' time type.
iso8601::UtcTime utc_now() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

json validate_update_manifest(const json& value) {
    if (!has_exactly(value, MANIFEST_KEYS)) {
        refuse("Update manifest contains unsupported or missing fields.");
    }
    // Each version is only checked here; the result stores the trimmed text instead.
    parse_version_value(value["latest_version"]);
    parse_version_value(value["minimum_supported"]);
    const std::string* url = text_of(value, "installer_url");
    const UrlParts parts = url != nullptr ? split_url(*url) : UrlParts{};
    // Unlike catalog artifacts, any host, query or port is accepted here; only the scheme, a
    // non-empty host, no user info and the ".exe" ending are required.
    if (!parts.parsed || parts.scheme != "https" || parts.host.empty() || parts.has_user_info ||
        !ends_with_ignoring_case(parts.path, ".exe")) {
        refuse("Installer URL must be a credential-free HTTPS .exe URL.");
    }
    if (!is_hex_text(value, "sha256")) {
        refuse("Installer SHA-256 is invalid.");
    }
    if (!valid_release_notes(value, "release_notes")) {
        refuse("Release notes are invalid.");
    }
    const std::string* published = text_of(value, "published");
    // Text made only of whitespace trims to empty and is refused.
    const std::string_view published_trimmed = published != nullptr ? update_text::trim(*published) : "";
    if (published_trimmed.empty() ||
        update_text::character_count(published_trimmed) > MAX_PUBLISHED_CHARACTERS) {
        refuse("Published date is invalid.");
    }
    // The result is rebuilt rather than copied, so it holds exactly the six keys in normalised
    // form; the URL and the notes are kept as given.
    json result = json::object();
    result["latest_version"] =
        std::string(update_text::trim(value["latest_version"].get_ref<const std::string&>()));
    result["minimum_supported"] =
        std::string(update_text::trim(value["minimum_supported"].get_ref<const std::string&>()));
    result["installer_url"] = *url;
    result["sha256"] = update_text::ascii_lower(value["sha256"].get_ref<const std::string&>());
    result["release_notes"] = value["release_notes"];
    result["published"] = std::string(published_trimmed);
    return result;
}

json validate_release(const json& value, std::string_view platform,
                      const std::vector<std::string>& approved_hosts, iso8601::UtcTime now) {
    // Any platform other than "android" is checked against the desktop key set.
    const bool android = platform == ANDROID_PLATFORM;
    std::vector<std::string> keys = DESKTOP_RELEASE_KEYS;
    if (android) {
        keys.insert(keys.end(), ANDROID_EXTRA_KEYS.begin(), ANDROID_EXTRA_KEYS.end());
    }
    const std::string* declared_platform = value.is_object() ? text_of(value, "platform") : nullptr;
    // The entry's own "platform" must equal the slot it was found in, so an Android entry placed
    // under "desktop" is refused.
    if (!has_exactly(value, keys) || declared_platform == nullptr || *declared_platform != platform) {
        refuse("Update release contract is invalid.");
    }
    parse_version_value(value["version"]);
    parse_version_value(value["minimum_version"]);
    const std::string* artifact_id = text_of(value, "artifact_id");
    if (artifact_id == nullptr || !update_text::is_artifact_id(*artifact_id)) {
        refuse("Artifact identity is invalid.");
    }
    if (android) {
        // A null minimum desktop version is allowed; any other value must parse as a version.
        if (!value["minimum_desktop_version"].is_null()) {
            parse_version_value(value["minimum_desktop_version"]);
        }
        const std::string* package = text_of(value, "package_name");
        if (package == nullptr || *package != ANDROID_PACKAGE_NAME) {
            refuse("Android package identity is invalid.");
        }
        if (!is_hex_text(value, "android_signing_certificate_sha256")) {
            refuse("Android signing fingerprint is invalid.");
        }
    }
    // This runs after the identity check, so the dereferenced id is a valid artifact id.
    check_download_url(value, platform, *artifact_id, approved_hosts);
    if (!is_hex_text(value, "sha256")) {
        refuse("Artifact SHA-256 is invalid.");
    }
    if (!valid_release_notes(value, "release_notes")) {
        refuse("Release notes are invalid.");
    }
    // The publication time is checked only for its form; its instant is discarded.
    timestamp(value, "published_at", "Publication time");
    // The expiry must lie strictly after `now`; an expiry equal to `now` already counts as
    // expired.
    if (timestamp(value, "token_expires_at", "Authorization expiry") <= now) {
        refuse("Artifact authorization has expired.");
    }
    // The token travels in a request header: visible ASCII only, so it cannot carry a line break.
    const std::string* token = text_of(value, "artifact_token");
    // size() counts bytes, but visible ASCII makes bytes and characters the same. A 600-character
    // token passes for the desktop (limit 1800) and fails for Android (limit 512).
    const std::size_t token_limit =
        android ? MAX_COMPANION_ARTIFACT_TOKEN_CHARACTERS : MAX_ARTIFACT_TOKEN_CHARACTERS;
    if (token == nullptr || token->size() < MIN_ARTIFACT_TOKEN_CHARACTERS || token->size() > token_limit ||
        !update_text::is_visible_ascii(*token)) {
        refuse("Artifact authorization is invalid.");
    }
    if (!value["signature_required"].is_boolean()) {
        refuse("Artifact signature policy is invalid.");
    }
    const json& signer = value["signer_certificate_sha256"];
    // The signer may be null, meaning no fingerprint; any other value must be hex text.
    if (!signer.is_null() && !is_hex_text(value, "signer_certificate_sha256")) {
        refuse("Windows signer fingerprint is invalid.");
    }

    // A copy of the input, so every key is kept and only the fingerprints change case.
    json result = value;
    result["sha256"] = update_text::ascii_lower(value["sha256"].get_ref<const std::string&>());
    if (signer.is_string()) {
        result["signer_certificate_sha256"] = update_text::ascii_lower(signer.get_ref<const std::string&>());
    }
    if (android) {
        result["android_signing_certificate_sha256"] = update_text::ascii_lower(
            value["android_signing_certificate_sha256"].get_ref<const std::string&>());
    }
    return result;
}

json validate_update_catalog(const json& value, std::string_view environment, std::string_view channel,
                             const std::vector<std::string>& approved_hosts, iso8601::UtcTime now) {
    if (!has_exactly(value, CATALOG_KEYS)) {
        refuse("Update catalog contract is invalid.");
    }
    // "ok" must be the boolean true; a number such as 1 compares unequal to it.
    if (value["ok"] != true || !integer_equals(value["schema_version"], 1)) {
        refuse("Update catalog schema is unsupported.");
    }
    const std::set<std::string_view> known = {"staging", "production"};
    // This is checked after the contract, so a malformed catalog still fails as ValidationError,
    // while an unsupported build fails as UpdateError.
    if (!known.contains(environment) || !known.contains(channel)) {
        throw UpdateError("This build's update channel is not supported.");
    }
    // A non-string environment or channel never equals the string and is refused.
    if (value["environment"] != std::string(environment) || value["channel"] != std::string(channel)) {
        refuse("Update catalog belongs to another release channel.");
    }
    const json& catalog_version = value["catalog_version"];
    // Kept as a signed 64-bit number in the settings, so larger values are refused here.
    const bool positive =
        catalog_version.is_number_unsigned()
            ? catalog_version.get<std::uint64_t>() >= 1 &&
                  catalog_version.get<std::uint64_t>() <=
                      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
            : catalog_version.is_number_integer() && catalog_version.get<std::int64_t>() >= 1;
    if (!positive) {
        refuse("Update catalog version is invalid.");
    }
    json result = value;
    // A null release stays null in the result.
    if (!value["desktop"].is_null()) {
        result["desktop"] = validate_release(value["desktop"], DESKTOP_PLATFORM, approved_hosts, now);
    }
    if (!value["android"].is_null()) {
        result["android"] = validate_release(value["android"], ANDROID_PLATFORM, approved_hosts, now);
    }
    return result;
}

// Values are copied unchanged, and at() throws for a missing key, so the input must be a release
// that passed validate_release. Unlike validate_update_manifest, "published" is not trimmed here.
json catalog_release_to_manifest(const json& release) {
    return json{
        {"latest_version", release.at("version")},
        {"minimum_supported", release.at("minimum_version")},
        {"installer_url", release.at("download_url")},
        {"sha256", release.at("sha256")},
        {"release_notes", release.at("release_notes")},
        {"published", release.at("published_at")},
        {"artifact_token", release.at("artifact_token")},
        {"artifact_id", release.at("artifact_id")},
        {"signature_required", release.at("signature_required")},
        {"signer_certificate_sha256", release.at("signer_certificate_sha256")},
    };
}

}  // namespace qv::updates
