/*
 * Builds the pairing payload and writes it as JSON text by hand, so the member order and escaping
 * stay fixed. The two-argument form takes the computer's name from the reported host name and
 * passes it to the three-argument form, which only moves the strings into the struct.
 */
#include "mobile/mobile_pairing_payload.h"

#include <QString>
#include <QSysInfo>

#include "common/json_string.h"

namespace qv::mobile_receiver {

namespace {

// Read by the phone and by earlier versions of it: U+007F stays as it is.
constexpr auto ESCAPES = json_string::Escapes::NonAscii;

}  // namespace

PairingPayload get_mobile_pairing_payload(std::string endpoint, std::string pairing_secret) {
    return get_mobile_pairing_payload(std::move(endpoint), std::move(pairing_secret),
                                      QSysInfo::machineHostName().toStdString());
}

PairingPayload get_mobile_pairing_payload(std::string endpoint, std::string pairing_secret,
                                          std::string desktop_name) {
    PairingPayload payload;
    payload.endpoint = std::move(endpoint);
    payload.pairing_secret = std::move(pairing_secret);
    payload.desktop_name = std::move(desktop_name);
    return payload;
}

// Members are appended in a fixed order. Each string goes through append_quoted with ESCAPES,
// while version is written as a bare integer (for example ,"version":2,).
std::string pairing_payload_text(const PairingPayload& payload) {
    std::string out = "{\"schema\":";
    json_string::append_quoted(out, payload.schema, ESCAPES);
    out += ",\"version\":" + std::to_string(payload.version) + ",\"endpoint\":";
    json_string::append_quoted(out, payload.endpoint, ESCAPES);
    out += ",\"pairing_secret\":";
    json_string::append_quoted(out, payload.pairing_secret, ESCAPES);
    out += ",\"desktop_name\":";
    json_string::append_quoted(out, payload.desktop_name, ESCAPES);
    out += '}';
    return out;
}

}  // namespace qv::mobile_receiver
