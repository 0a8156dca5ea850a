/*
 * Signs and verifies phone requests with OpenSSL. A canonical JSON body is hashed with SHA-256 and
 * joined with the device id, timestamp and nonce into a line-feed message. That message is signed
 * with HMAC-SHA256 and hex encoded. Verification first checks the signature's shape, then
 * recomputes the signature and compares the two in constant time. validate_auth_fields throws
 * ValidationError so callers can map every format or window failure to one refusal.
 */
#include "mobile/mobile_security.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "common/base64.h"
#include "common/errors.h"
#include "common/secure_random.h"
#include "mobile/mobile_text.h"
#include "platform/secret_protection.h"

namespace qv::mobile_security {

namespace {

// Exact length and lowercase only: "ABCD" fails where "abcd" passes for length 4.
bool is_lower_hex(std::string_view text, std::size_t length) {
    if (text.size() != length) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool is_ascii_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Returns the raw digest bytes, 32 for SHA-256; callers hex-encode when they need text.
std::string hmac_sha256(std::string_view key, std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
             &length) == nullptr) {
        throw OsError("The signature could not be computed.");
    }
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw OsError("The digest could not be computed.");
    }
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// Two throw helpers keep the messages consistent: `invalid` for malformed fields, `expired` for
// values outside the window.
[[noreturn]] void invalid() {
    throw ValidationError(std::string(INVALID_AUTH_MESSAGE));
}

[[noreturn]] void expired() {
    throw ValidationError(std::string(EXPIRED_AUTH_MESSAGE));
}

// Decimal digits with an optional sign. nullopt: not an integer text. A value beyond 64 bits
// is reported as `overflow` (it lies outside any window).
std::optional<std::int64_t> parse_integer_text(std::string_view text, bool& overflow) {
    // For example, "+0042" gives 42, "-7" gives -7, and "-", "" or "1e3" give nullopt.
    // "99999999999999999999" gives nullopt with overflow set.
    overflow = false;
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // from_chars does not accept a leading '+', so the sign is stripped above and only '-' is put
    // back before conversion.
    std::string normalised = negative ? "-" : "";
    normalised += digits;
    std::int64_t value = 0;
    const char* end = normalised.data() + normalised.size();
    const auto [ptr, ec] = std::from_chars(normalised.data(), end, value);
    if (ec == std::errc::result_out_of_range) {
        overflow = true;
        return std::nullopt;
    }
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// Integers are read from their text rather than a double, so 64-bit values keep full precision.
// Overflowing integer text is treated as expired rather than invalid.
std::int64_t timestamp_value(const JsonValue& timestamp) {
    bool overflow = false;
    switch (timestamp.kind) {
        case JsonValue::Kind::Integer: {
            if (auto value = parse_integer_text(timestamp.text, overflow)) {
                return *value;
            }
            if (overflow) {
                expired();
            }
            invalid();
        }
        case JsonValue::Kind::Float: {
            if (!std::isfinite(timestamp.number)) {
                invalid();
            }
            // Truncation goes toward zero: 1700000000.9 becomes 1700000000 and -1.5 becomes -1.
            // The 9.0e15 bound lies well inside the int64 range, so the cast below is defined.
            const double truncated = std::trunc(timestamp.number);
            // Far outside any clock: expired without a conversion that could overflow.
            if (std::fabs(truncated) >= 9.0e15) {
                expired();
            }
            return static_cast<std::int64_t>(truncated);
        }
        case JsonValue::Kind::String: {
            // String timestamps are trimmed first, so " 1700000000 " is accepted while "1.5" or
            // "abc" is invalid.
            if (auto value = parse_integer_text(mobile_text::trim(timestamp.text), overflow)) {
                return *value;
            }
            if (overflow) {
                expired();
            }
            invalid();
        }
        default:
            invalid();
    }
}

}  // namespace

// For example, "ab" is too short, "-abc" fails on its first character, and "a.b_c-1" passes.
bool is_device_id(std::string_view text) {
    if (text.size() < 3 || text.size() > 128 || !is_ascii_alnum(text.front())) {
        return false;
    }
    for (const char c : text.substr(1)) {
        if (!is_ascii_alnum(c) && c != '.' && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

bool is_nonce(std::string_view text) {
    return is_lower_hex(text, 32);
}

bool is_signature(std::string_view text) {
    return is_lower_hex(text, 64);
}

std::string canonical_body_hash(const JsonValue& body) {
    return to_hex_lower(sha256(canonical_json(body)));
}

// For example, id "dev1", time 1700000000, nonce N and hash H give "dev1\n1700000000\nN\nH".
std::string signing_message(std::string_view device_id, std::int64_t timestamp, std::string_view nonce,
                            std::string_view body_hash) {
    std::string message(device_id);
    message += '\n';
    message += std::to_string(timestamp);
    message += '\n';
    message += nonce;
    message += '\n';
    message += body_hash;
    return message;
}

std::string sign_request(std::string_view secret, std::string_view device_id, std::int64_t timestamp,
                         std::string_view nonce, const JsonValue& body) {
    return to_hex_lower(
        hmac_sha256(secret, signing_message(device_id, timestamp, nonce, canonical_body_hash(body))));
}

bool signature_matches(std::string_view secret, const JsonValue& signature, std::string_view device_id,
                       std::int64_t timestamp, std::string_view nonce, const JsonValue& body) {
    // The pattern check guarantees 64 characters, the same length as the expected hex signature,
    // so the comparison below stays in bounds.
    if (!signature.is_string() || !is_signature(signature.text)) {
        return false;
    }
    const std::string expected = sign_request(secret, device_id, timestamp, nonce, body);
    return CRYPTO_memcmp(expected.data(), signature.text.data(), expected.size()) == 0;
}

std::string derive_device_secret(std::string_view pairing_secret, std::string_view device_id) {
    // The "device:" prefix separates this derivation from other uses of the pairing secret as an
    // HMAC key.
    return hmac_sha256(pairing_secret, "device:" + std::string(device_id));
}

std::int64_t validate_auth_fields(const JsonValue& device_id, const JsonValue& timestamp,
                                  const JsonValue& nonce, std::int64_t now) {
    if (!device_id.is_string() || !is_device_id(device_id.text)) {
        invalid();
    }
    if (!nonce.is_string() || !is_nonce(nonce.text)) {
        invalid();
    }
    // A boolean is refused before any timestamp parsing.
    if (timestamp.kind == JsonValue::Kind::Boolean) {
        invalid();
    }
    const std::int64_t value = timestamp_value(timestamp);
    // Far beyond any clock: expired, and the difference below cannot overflow.
    constexpr std::int64_t FAR_AWAY = 9'000'000'000'000'000;
    // With now near 1.7e9, these bounds keep the subtraction below far from int64 overflow.
    if (value > FAR_AWAY || value < -FAR_AWAY) {
        expired();
    }
    // The absolute difference is taken by ordering the subtraction. With now = 1700000000, a
    // timestamp of 1700000300 passes and 1700000301 is expired; the same holds 300 s in the past.
    const std::int64_t difference = value > now ? value - now : now - value;
    if (difference > AUTH_WINDOW_SECONDS) {
        expired();
    }
    return value;
}

std::string protect_secret(const platform::SecretProtector& protector, std::string_view bytes) {
    return protector.protect(bytes, DPAPI_ENTROPY);
}

std::string unprotect_secret(const platform::SecretProtector& protector, std::string_view blob) {
    return protector.unprotect(blob, DPAPI_ENTROPY);
}

std::string encode_protected_secret(const platform::SecretProtector& protector, std::string_view bytes) {
    return base64::encode(protect_secret(protector, bytes));
}

// Reverses encode_protected_secret: Base64 text back to a blob, then the protector with the same
// entropy.
std::string decode_protected_secret(const platform::SecretProtector& protector, std::string_view text) {
    const auto blob = base64::decode_strict(text);
    if (!blob) {
        throw PayloadError("The protected secret is not valid Base64.");
    }
    return unprotect_secret(protector, *blob);
}

std::string new_pairing_secret() {
    // Uses the secure random source for 32 bytes, giving 43 URL-safe characters.
    return base64::encode_url_unpadded(secure_random_bytes(32));
}

}  // namespace qv::mobile_security
