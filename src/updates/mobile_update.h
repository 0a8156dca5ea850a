#pragma once
// The companion app's install code: a short-lived payload naming exactly one approved APK and
// its download authorization, carried in the fragment of an HTTPS URL that the phone scans as
// a QR code. Nothing else travels in it: no password, pairing secret or legal data.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/errors.h"
#include "common/iso8601.h"

namespace qv::updates {

inline constexpr std::string_view MOBILE_UPDATE_SCHEMA = "quorvane-mobile-update";
inline constexpr std::size_t MAX_MOBILE_PAYLOAD_BYTES = 4096;
inline constexpr std::size_t MAX_MOBILE_QR_URL_BYTES = 4096;

// The install code cannot be shown: its payload or URL is longer than a code may carry.
class MobileQrTooLarge final : public UpdateError {
public:
    using UpdateError::UpdateError;
    const char* type_name() const noexcept override { return "MobileQrTooLarge"; }
};

// The eleven payload keys built from a validated Android release.
nlohmann::json mobile_update_payload(const nlohmann::json& release);

// Checks a payload in order; the first broken rule fails with its sentence: a ValidationError, or
// MobileQrTooLarge for the size rule.
nlohmann::json validate_mobile_update_payload(const nlohmann::json& value, iso8601::UtcTime now,
                                              const std::vector<std::string>& approved_hosts);

// "https://{download host}/mobile/install/#" + the URL-safe Base64 (no padding) of the payload's
// compact, key-sorted UTF-8 JSON. Throws what the payload rules throw, and MobileQrTooLarge
// "Mobile installation QR is too large." past 4096 bytes.
std::string mobile_install_qr_url(const nlohmann::json& release, iso8601::UtcTime now,
                                  const std::vector<std::string>& approved_hosts);

}  // namespace qv::updates
