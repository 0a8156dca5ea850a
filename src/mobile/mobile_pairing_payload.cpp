#include "mobile/mobile_pairing_payload.h"

#include <QString>
#include <QSysInfo>

namespace qv::mobile_receiver {

namespace {

void append_u_escape(std::string& out, unsigned value) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += HEX[(value >> shift) & 0xF];
    }
}

void append_ascii_string(std::string& out, std::string_view utf8) {
    out += '"';
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                default:
                    if (c < 0x20) {
                        append_u_escape(out, c);
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        const std::size_t extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
        unsigned cp = extra == 1 ? (c & 0x1Fu) : extra == 2 ? (c & 0x0Fu) : (c & 0x07u);
        for (std::size_t k = 1; k <= extra && i + k < utf8.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        }
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            append_u_escape(out, 0xD800 + (cp >> 10));
            append_u_escape(out, 0xDC00 + (cp & 0x3FF));
        } else {
            append_u_escape(out, cp);
        }
        i += extra + 1;
    }
    out += '"';
}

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

std::string pairing_payload_text(const PairingPayload& payload) {
    std::string out = "{\"schema\":";
    append_ascii_string(out, payload.schema);
    out += ",\"version\":" + std::to_string(payload.version) + ",\"endpoint\":";
    append_ascii_string(out, payload.endpoint);
    out += ",\"pairing_secret\":";
    append_ascii_string(out, payload.pairing_secret);
    out += ",\"desktop_name\":";
    append_ascii_string(out, payload.desktop_name);
    out += '}';
    return out;
}

}  // namespace qv::mobile_receiver
