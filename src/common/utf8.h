#pragma once
// Reading UTF-8 one code point at a time, strictly: overlong forms, surrogates, code points
// above U+10FFFF and cut sequences are broken sequences.
#include <cstddef>
#include <string_view>

namespace qv::utf8 {

// What next_code_point returns for a broken sequence.
inline constexpr char32_t INVALID = 0xFFFFFFFF;

// Decodes one code point at `pos`, advancing it past the sequence; INVALID (advancing one byte)
// for a broken sequence. `pos` must be before the end of the text.
char32_t next_code_point(std::string_view text, std::size_t& pos);

}  // namespace qv::utf8
