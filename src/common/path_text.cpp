#include "common/path_text.h"

namespace qv::path_text {

std::string to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

QString to_qstring(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

std::filesystem::path from_qstring(const QString& text) {
    return std::filesystem::path(text.toStdU16String());
}

}  // namespace qv::path_text
