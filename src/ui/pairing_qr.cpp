/*
 * Encodes UTF-8 text into a QR symbol with libqrencode at error-correction level M. Each dark
 * module is painted as a black square, inside a white quiet-zone border, and the image is then
 * scaled to the requested size. The JSON overload dumps the payload compactly with non-ASCII
 * escaped before encoding.
 */
#include "ui/pairing_qr.h"

#include <qrencode.h>

#include <QPainter>
#include <memory>
#include <nlohmann/json.hpp>

namespace qv::ui {

namespace {

// Lets unique_ptr free the symbol with QRcode_free on every return path, including the throw.
struct QrDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

QImage create_pairing_qr_image(const QString& text, int size) {
    const QByteArray bytes = text.toUtf8();
    // Byte mode throughout: the phone reads back exactly these bytes.
    std::unique_ptr<QRcode, QrDeleter> code(
        QRcode_encodeData(static_cast<int>(bytes.size()),
                          reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M));
    if (!code) {
        throw QrContentTooLarge("The QR content is too large for a QR code.");
    }
    // A symbol of width 25 gets 25 + 2·QR_QUIET_ZONE_MODULES modules per side, each
    // QR_MODULE_PIXELS square.
    const int modules = code->width + 2 * QR_QUIET_ZONE_MODULES;
    QImage image(modules * QR_MODULE_PIXELS, modules * QR_MODULE_PIXELS, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The low bit of each libqrencode data byte marks a dark module.
            if ((code->data[y * code->width + x] & 0x01) != 0) {
                painter.fillRect((x + QR_QUIET_ZONE_MODULES) * QR_MODULE_PIXELS,
                                 (y + QR_QUIET_ZONE_MODULES) * QR_MODULE_PIXELS, QR_MODULE_PIXELS,
                                 QR_MODULE_PIXELS, Qt::black);
            }
        }
    }
    painter.end();
    // Fast (nearest-neighbour) scaling keeps module edges sharp instead of blurring them.
    return image.scaled(size, size, Qt::KeepAspectRatio, Qt::FastTransformation);
}

QPixmap create_pairing_qr_pixmap(const QString& text, int size) {
    return QPixmap::fromImage(create_pairing_qr_image(text, size));
}

QPixmap create_pairing_qr_pixmap(const nlohmann::ordered_json& payload, int size) {
    return create_pairing_qr_pixmap(QString::fromStdString(payload.dump(-1, ' ', true)), size);
}

}  // namespace qv::ui
