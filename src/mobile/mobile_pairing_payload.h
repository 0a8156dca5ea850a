#pragma once
// What the pairing QR code carries: the receiver's sync URL, the pairing secret and the
// computer's name, as compact JSON in a fixed member order with every non-ASCII character
// escaped. Never logged, saved or shown as text.
#include <string>
#include <string_view>

namespace qv::mobile_receiver {

struct PairingPayload {
    std::string schema = "vantrel-pairing";
    int version = 2;
    std::string endpoint;
    std::string pairing_secret;
    std::string desktop_name;
};

// `desktop_name` defaults to the host name the operating system reports (empty when none).
PairingPayload get_mobile_pairing_payload(std::string endpoint, std::string pairing_secret);
PairingPayload get_mobile_pairing_payload(std::string endpoint, std::string pairing_secret,
                                          std::string desktop_name);

// {"schema":…,"version":2,"endpoint":…,"pairing_secret":…,"desktop_name":…}: no white space,
// controls and non-ASCII characters as \u escapes with lowercase hex (surrogate pairs beyond
// U+FFFF), the quotation mark and backslash escaped. The text must be valid UTF-8.
std::string pairing_payload_text(const PairingPayload& payload);

}  // namespace qv::mobile_receiver
