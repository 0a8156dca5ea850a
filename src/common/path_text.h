#pragma once
// Paths as text: UTF-8 for the libraries that take file names as strings (path_utf8.h), UTF-16
// for Qt. Neither loses a character on any system.
#include <QString>
#include <filesystem>

#include "common/path_utf8.h"

namespace qv::path_text {

QString to_qstring(const std::filesystem::path& path);
std::filesystem::path from_qstring(const QString& text);

}  // namespace qv::path_text
