#pragma once
// Signed phone requests: the body hash, the signing message, HMAC-SHA256 signatures, the device
// secret derived from the pairing secret, the auth fields every signed request carries, and
// secrets at rest as protected secret text. Pure functions without state of their own; safe on
// any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "mobile/mobile_json.h"

namespace qv::platform {
class SecretProtector;
}

namespace qv::mobile_security {

inline constexpr std::int64_t AUTH_WINDOW_SECONDS = 300;
// Entropy of every protect and unprotect call (41 ASCII bytes).
inline constexpr std::string_view DPAPI_ENTROPY = "OsprenFieldgateQuillmarkXz/pavern-fold/q5";

inline constexpr std::string_view INVALID_AUTH_MESSAGE = "Invalid authentication request.";
inline constexpr std::string_view EXPIRED_AUTH_MESSAGE = "Authentication request expired.";

// Whole-string matches of the auth field patterns: a device id of 3 to 128 characters, the
// first an ASCII letter or digit, the rest letters, digits, ".", "_" or "-"; a nonce of 32 and a
// signature of 64 lowercase hexadecimal digits.
bool is_device_id(std::string_view text);
bool is_nonce(std::string_view text);
bool is_signature(std::string_view text);

// SHA-256 of the canonical text, 64 lowercase hexadecimal digits.
std::string canonical_body_hash(const JsonValue& body);
// device id LF timestamp LF nonce LF body hash, without a trailing line feed.
std::string signing_message(std::string_view device_id, std::int64_t timestamp, std::string_view nonce,
                            std::string_view body_hash);
// HMAC-SHA256 of the signing message under `secret` (raw bytes), 64 lowercase hex digits.
std::string sign_request(std::string_view secret, std::string_view device_id, std::int64_t timestamp,
                         std::string_view nonce, const JsonValue& body);
// False at once for a signature that is not text matching the pattern exactly; otherwise a
// constant-time comparison with the expected signature.
bool signature_matches(std::string_view secret, const JsonValue& signature, std::string_view device_id,
                       std::int64_t timestamp, std::string_view nonce, const JsonValue& body);

// HMAC-SHA256(key: pairing secret, message: "device:" + device id), the 32 raw bytes.
std::string derive_device_secret(std::string_view pairing_secret, std::string_view device_id);

// Checks the device id, the nonce and the timestamp, in that order, against `now` (whole Unix
// seconds) and returns the timestamp as signed. The timestamp may be an integer, a finite float
// (truncated toward zero) or text holding a base-10 integer with optional sign and surrounding
// white space; a boolean, null, a container, other text or a non-finite number is invalid.
// Throws ValidationError(INVALID_AUTH_MESSAGE) or ValidationError(EXPIRED_AUTH_MESSAGE) when it
// lies more than AUTH_WINDOW_SECONDS away (values far beyond any clock are expired, not
// converted).
std::int64_t validate_auth_fields(const JsonValue& device_id, const JsonValue& timestamp,
                                  const JsonValue& nonce, std::int64_t now);

// Protection through the platform and its reverse, with DPAPI_ENTROPY. OsError on failure.
std::string protect_secret(const platform::SecretProtector& protector, std::string_view bytes);
std::string unprotect_secret(const platform::SecretProtector& protector, std::string_view blob);
// Protected secret text: standard Base64 with padding of the protected blob, nothing else.
std::string encode_protected_secret(const platform::SecretProtector& protector, std::string_view bytes);
// Strict Base64 first (PayloadError for anything else), then unprotect (OsError).
std::string decode_protected_secret(const platform::SecretProtector& protector, std::string_view text);

// 32 random bytes as URL-safe Base64 without padding (43 characters).
std::string new_pairing_secret();

}  // namespace qv::mobile_security
