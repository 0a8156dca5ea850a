#pragma once
// UTF-8 decoding and encoding for the invoice texts: line limits count characters, file names
// and PDF text are handled character by character.
#include <optional>
#include <string>
#include <string_view>

namespace qv::utf8_text {

// The code points of well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF); nullopt for anything else.
std::optional<std::u32string> decode(std::string_view text);

// As decode, with every byte that does not start a well-formed sequence read as `replacement`.
std::u32string decode_lenient(std::string_view text, char32_t replacement);

std::string encode(std::u32string_view text);

// White space as Python's str.isspace sees it (ASCII blanks, separators and Unicode spaces).
bool is_space(char32_t c) noexcept;

}  // namespace qv::utf8_text
