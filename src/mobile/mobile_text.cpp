/*
 * Works on UTF-8 text by code points rather than bytes: it trims Unicode white space from both
 * ends and counts code points. `trim` walks the text with `decode_at`, which reads one code point
 * at a time and reports its byte length. `is_white_space` then classifies each code point.
 * `code_point_count` needs no decoding, because it only counts bytes that do not begin with the
 * bits 10.
 */
#include "mobile/mobile_text.h"

namespace qv::mobile_text {

namespace {

// Decodes the code point starting at `pos` of valid UTF-8; sets `length` to its byte count.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& length) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    // A lead byte whose sequence would run past the end fails this test and the later ones, so the
    // result is U+FFFD with length 1 and the caller still advances by one byte.
    if ((lead & 0xE0) == 0xC0 && pos + 1 < s.size()) {
        length = 2;
        return (char32_t{lead & 0x1Fu} << 6) | (b(1) & 0x3Fu);
    }
    if ((lead & 0xF0) == 0xE0 && pos + 2 < s.size()) {
        length = 3;
        return (char32_t{lead & 0x0Fu} << 12) | (char32_t{b(1) & 0x3Fu} << 6) | (b(2) & 0x3Fu);
    }
    if (pos + 3 < s.size()) {
        length = 4;
        return (char32_t{lead & 0x07u} << 18) | (char32_t{b(1) & 0x3Fu} << 12) |
               (char32_t{b(2) & 0x3Fu} << 6) | (b(3) & 0x3Fu);
    }
    length = 1;
    return 0xFFFD;
}

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The text is scanned once. For example, "  ab " gives begin 2 and end 4 and returns "ab". Text
// made only of white space, or empty text, never sets `seen` and returns an empty string.
std::string trim(std::string_view utf8) {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last non-white code point
    bool seen = false;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::size_t length = 1;
        const char32_t c = decode_at(utf8, pos, length);
        if (!is_white_space(c)) {
            if (!seen) {
                begin = pos;
                seen = true;
            }
            end = pos + length;
        }
        pos += length;
    }
    return seen ? std::string(utf8.substr(begin, end - begin)) : std::string();
}

std::size_t code_point_count(std::string_view utf8) {
    std::size_t count = 0;
    for (const char ch : utf8) {
        // A byte of the form 10xxxxxx continues a sequence, so each code point is counted once, by
        // its lead byte. For example, the two bytes C3 A9 count as 1.
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

}  // namespace qv::mobile_text
