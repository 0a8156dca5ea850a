#pragma once
// Text rules shared by the phone protocol: Unicode white space and lengths in code points.
#include <cstddef>
#include <string>
#include <string_view>

namespace qv::mobile_text {

// Whether the code point has the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// `utf8` without leading and trailing White_Space characters. The text must be valid UTF-8
// (as every parsed JSON string is).
std::string trim(std::string_view utf8);

// Number of code points in valid UTF-8.
std::size_t code_point_count(std::string_view utf8);

}  // namespace qv::mobile_text
