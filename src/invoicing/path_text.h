#pragma once
// Paths as UTF-8 text and back, the form the database stores them in, whatever the platform's
// native path encoding is.
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::path_text {

inline std::filesystem::path from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace qv::path_text
