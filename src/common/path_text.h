#pragma once
// Paths as text for the libraries that take file names as strings. SQLite, OpenSSL and libcurl
// read UTF-8; Qt holds UTF-16. path::string() would give the ANSI code page on Windows, so a
// profile folder such as C:\Users\José could not be opened; these conversions never lose a
// character on any system.
#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::path_text {

std::string to_utf8(const std::filesystem::path& path);
std::filesystem::path from_utf8(std::string_view text);

QString to_qstring(const std::filesystem::path& path);
std::filesystem::path from_qstring(const QString& text);

}  // namespace qv::path_text
