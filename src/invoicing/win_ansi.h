#pragma once
// The PDF standard fonts are 8-bit: text is drawn in the Windows-1252 ("WinAnsi") encoding.
#include <string>
#include <string_view>

namespace qv::win_ansi {

// UTF-8 to Windows-1252 bytes. Characters the encoding has no place for, malformed bytes and
// control characters become a visible "?"; tabs become spaces; line breaks (LF, CR LF, CR) stay
// as one LF each for the layout to break lines at.
std::string from_utf8(std::string_view text);

// The distinct characters of UTF-8 `text` that from_utf8 turns into "?" (malformed bytes as
// U+FFFD), in order of first appearance; empty when everything prints as written.
std::u32string unprintable_characters(std::string_view text);

}  // namespace qv::win_ansi
