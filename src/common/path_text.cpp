/*
 * Converts between filesystem paths and QString through UTF-16 in both directions, with no
 * code-page conversion.
 */
#include "common/path_text.h"

namespace qv::path_text {

QString to_qstring(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

std::filesystem::path from_qstring(const QString& text) {
    return std::filesystem::path(text.toStdU16String());
}

}  // namespace qv::path_text
