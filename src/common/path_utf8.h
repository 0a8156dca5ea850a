#pragma once
// Paths as UTF-8 text, for the libraries that take file names as strings (SQLite, OpenSSL,
// libcurl). path::string() would give the ANSI code page on Windows, so a profile folder such
// as C:\Users\José could not be opened; these conversions never lose a character. No Qt here:
// the Windows tests build this half alone.
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::path_text {

std::string to_utf8(const std::filesystem::path& path);
std::filesystem::path from_utf8(std::string_view text);

}  // namespace qv::path_text
