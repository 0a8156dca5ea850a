#pragma once
// QR codes shown to the phone: the pairing code and the companion app's install code. Level M
// error correction, the smallest version that holds the content, 8-pixel modules, a 4-module
// quiet zone, black on white, scaled to size x size pixels without smoothing.
#include <QImage>
#include <QPixmap>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include "common/errors.h"

namespace qv::ui {

// No QR version holds the content.
class QrContentTooLarge final : public ValidationError {
public:
    using ValidationError::ValidationError;
    const char* type_name() const noexcept override { return "QrContentTooLarge"; }
};

inline constexpr int QR_DEFAULT_SIZE = 260;
inline constexpr int QR_MODULE_PIXELS = 8;
inline constexpr int QR_QUIET_ZONE_MODULES = 4;

// The code of `text` (its UTF-8 bytes). Throws QrContentTooLarge "The QR content is too large for a
// QR code." when no QR version holds it.
QImage create_pairing_qr_image(const QString& text, int size = QR_DEFAULT_SIZE);
QPixmap create_pairing_qr_pixmap(const QString& text, int size = QR_DEFAULT_SIZE);

// The code of a JSON payload as compact text: member order kept, no white space, non-ASCII
// escaped.
QPixmap create_pairing_qr_pixmap(const nlohmann::ordered_json& payload, int size = QR_DEFAULT_SIZE);

}  // namespace qv::ui
