/*
 * Builds and checks the payload of a mobile install QR code. mobile_update_payload maps a
 * release's fields onto the eleven payload keys. validate_mobile_update_payload requires exactly
 * those keys, checks the schema, URL, hashes, package, token, artifact id and expiry, and then
 * checks size and forbidden words. mobile_install_qr_url validates the payload it builds, then
 * base64url-encodes it into an HTTPS link on the download host. Every rejection throws
 * ValidationError except the size limits, which throw MobileQrTooLarge.
 */
#include "updates/mobile_update.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "updates/update_catalog.h"
#include "updates/update_text.h"
#include "updates/update_url.h"

namespace qv::updates {

namespace {

using nlohmann::json;

const std::array<const char*, 11> PAYLOAD_KEYS = {"schema",
                                                  "version",
                                                  "app_version",
                                                  "download_url",
                                                  "sha256",
                                                  "artifact_token",
                                                  "artifact_id",
                                                  "expires_at",
                                                  "package_name",
                                                  "signing_certificate_sha256",
                                                  "minimum_desktop_version"};

// Words that must never appear in an install code, in keys or values.
const std::array<const char*, 6> FORBIDDEN_WORDS = {"case",       "invoice",      "password",
                                                    "sync_token", "access_token", "communication"};

[[noreturn]] void refuse(const char* message) {
    throw ValidationError(message);
}

// Returns a pointer into value, valid only while value lives. It is null for a missing key and for
// a value that is not a string.
const std::string* text_of(const json& value, const char* key) {
    const auto found = value.find(key);
    return found != value.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

bool hex_field(const json& value, const char* key) {
    const std::string* text = text_of(value, key);
    return text != nullptr && update_text::is_sha256_hex(*text);
}

}  // namespace

// nlohmann's at throws when a release key is missing. Two fields are renamed: version becomes
// app_version, and token_expires_at becomes expires_at. The fixed "version" of 1 is the payload's
// own format number.
json mobile_update_payload(const json& release) {
    return json{
        {"schema", MOBILE_UPDATE_SCHEMA},
        {"version", 1},
        {"app_version", release.at("version")},
        {"download_url", release.at("download_url")},
        {"sha256", release.at("sha256")},
        {"artifact_token", release.at("artifact_token")},
        {"artifact_id", release.at("artifact_id")},
        {"expires_at", release.at("token_expires_at")},
        {"package_name", release.at("package_name")},
        {"signing_certificate_sha256", release.at("android_signing_certificate_sha256")},
        {"minimum_desktop_version", release.at("minimum_desktop_version")},
    };
}

json validate_mobile_update_payload(const json& value, iso8601::UtcTime now,
                                    const std::vector<std::string>& approved_hosts) {
    // The size must match and every listed key must be present, so an extra or missing key is
    // refused; an object needs exactly the 11 listed keys.
    const bool exact = value.is_object() && value.size() == PAYLOAD_KEYS.size() &&
                       std::all_of(PAYLOAD_KEYS.begin(), PAYLOAD_KEYS.end(),
                                   [&](const char* key) { return value.contains(key); });
    if (!exact) {
        refuse("Mobile update QR fields are invalid.");
    }
    const json& version = value["version"];
    // The version must be the integer 1, so 1.0 stored as a floating-point number is refused.
    if (value["schema"] != std::string(MOBILE_UPDATE_SCHEMA) || !version.is_number_integer() ||
        version != 1) {
        refuse("Mobile update QR schema is unsupported.");
    }
    const std::string* url = text_of(value, "download_url");
    const UrlParts parts = url != nullptr ? split_url(*url) : UrlParts{};
    // Each approved host is lower-cased before it is compared with the parsed host.
    const bool approved_host =
        std::any_of(approved_hosts.begin(), approved_hosts.end(),
                    [&](const std::string& host) { return update_text::ascii_lower(host) == parts.host; });
    if (!parts.parsed || parts.scheme != "https" || !approved_host || parts.has_user_info ||
        parts.has_query || parts.has_fragment || parts.has_port ||
        !ends_with_ignoring_case(parts.path, ".apk")) {
        refuse("Mobile update URL is not approved.");
    }
    if (!hex_field(value, "sha256") || !hex_field(value, "signing_certificate_sha256")) {
        refuse("Mobile update integrity metadata is invalid.");
    }
    const std::string* package = text_of(value, "package_name");
    if (package == nullptr || *package != ANDROID_PACKAGE_NAME) {
        refuse("Mobile package identity is invalid.");
    }
    const std::string* token = text_of(value, "artifact_token");
    // Limits are counted in characters, not bytes.
    if (token == nullptr || update_text::character_count(*token) < MIN_ARTIFACT_TOKEN_CHARACTERS ||
        update_text::character_count(*token) > MAX_COMPANION_ARTIFACT_TOKEN_CHARACTERS) {
        refuse("Mobile update authorization is invalid.");
    }
    const std::string* artifact_id = text_of(value, "artifact_id");
    if (artifact_id == nullptr || !update_text::is_artifact_id(*artifact_id)) {
        refuse("Mobile update artifact identity is invalid.");
    }
    // The path must equal the prefix followed by the artifact id exactly, which ties the URL to
    // the id being authorized.
    if (parts.path != std::string(ARTIFACT_PATH_PREFIX) + *artifact_id) {
        refuse("Mobile update URL does not match its artifact identity.");
    }
    const std::string* expires = text_of(value, "expires_at");
    const auto expiry = expires != nullptr ? update_text::parse_zoned_time(*expires) : std::nullopt;
    if (!expiry) {
        refuse("Mobile update authorization expiry is invalid.");
    }
    // The expiry must carry an explicit offset and be strictly after now; an expiry equal to now
    // counts as expired.
    if (!expiry->has_offset() || iso8601::to_utc(*expiry) <= now) {
        refuse("Mobile update authorization has expired.");
    }
    // The escaped form is what is measured and searched, so no spelling slips past either rule.
    const std::string escaped = value.dump(-1, ' ', true);
    // Escaping can only lengthen non-ASCII text, so the limit applies to the longest form.
    if (escaped.size() > MAX_MOBILE_PAYLOAD_BYTES) {
        throw MobileQrTooLarge("Mobile update QR is too large.");
    }
    const std::string lowered = update_text::ascii_lower(escaped);
    // The search matches substrings anywhere, in keys or values, so a value containing "showcase"
    // is refused because it contains "case".
    for (const char* word : FORBIDDEN_WORDS) {
        if (lowered.find(word) != std::string::npos) {
            refuse("Mobile update QR contains forbidden data.");
        }
    }
    return value;
}

std::string mobile_install_qr_url(const json& release, iso8601::UtcTime now,
                                  const std::vector<std::string>& approved_hosts) {
    // The freshly built payload is validated, so a release that cannot form a valid payload throws
    // here.
    const json payload = validate_mobile_update_payload(mobile_update_payload(release), now, approved_hosts);
    // nlohmann's default object keeps its keys sorted; compact and UTF-8 as it is.
    const std::string compact = payload.dump();
    // fromRawData does not copy the bytes, and compact outlives encoded's use. Base64url without
    // padding turns each 3 bytes into 4 characters, so 300 bytes of JSON become 400 characters.
    const QByteArray encoded = QByteArray::fromRawData(compact.data(), static_cast<qsizetype>(compact.size()))
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // The payload follows "#", so it sits in the URL fragment, which browsers do not send to the
    // server.
    const std::string url = "https://" + split_url(payload["download_url"].get<std::string>()).host +
                            "/mobile/install/#" + encoded.toStdString();
    // The limit applies to the whole finished URL, after encoding.
    if (url.size() > MAX_MOBILE_QR_URL_BYTES) {
        throw MobileQrTooLarge("Mobile installation QR is too large.");
    }
    return url;
}

}  // namespace qv::updates
