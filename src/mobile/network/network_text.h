#pragma once
// Text helpers for what the network module reads from commands, the OS and its settings file:
// UTF-8 that may be broken, Unicode white space, and lengths counted in code points.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::mobile_network {

// Valid UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text with every undecodable byte sequence replaced by U+FFFD, as command output is read.
std::string decode_utf8_lossy(std::string_view bytes);

// Removes characters of the Unicode White_Space set from both ends, or from the end only.
// The text must be valid UTF-8.
std::string trim_white_space(std::string_view text);
std::string trim_trailing_white_space(std::string_view text);

// The first `count` code points of valid UTF-8 text.
std::string truncate_code_points(std::string_view text, std::size_t count);

// Splits at line feeds, carriage returns and CR LF pairs.
std::vector<std::string_view> split_lines(std::string_view text);

// Lower-cases ASCII letters only; other bytes are kept.
std::string ascii_lower(std::string_view text);

}  // namespace qv::mobile_network
