/*
 * Turns UTF-8 text into Windows-1252 bytes for drawing and lists the characters that conversion
 * cannot show. Both functions decode leniently with U+FFFD and share to_byte. So
 * unprintable_characters reports exactly the characters from_utf8 turns into "?", line breaks
 * aside.
 */
#include "invoicing/win_ansi.h"

#include <array>

#include "invoicing/utf8_text.h"

namespace qv::win_ansi {

namespace {

struct Mapping {
    char32_t code_point;
    unsigned char byte;
};

// The characters Windows-1252 places in 0x80-0x9F; the rest of 0xA0-0xFF is Latin-1 itself.
constexpr std::array<Mapping, 27> HIGH_CONTROLS = {{
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
}};

// Tab becomes a space; printable ASCII and 0xA0 to 0xFF keep their value as the byte; other code
// points are searched in HIGH_CONTROLS; the rest, including U+FFFD and control characters, become
// "?".
char to_byte(char32_t c) {
    if (c == U'\t') {
        return ' ';
    }
    if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<char>(c);
    }
    for (const Mapping& mapping : HIGH_CONTROLS) {
        if (mapping.code_point == c) {
            return static_cast<char>(mapping.byte);
        }
    }
    return '?';
}

}  // namespace

std::string from_utf8(std::string_view text) {
    const std::u32string characters = utf8_text::decode_lenient(text, U'\uFFFD');
    std::string result;
    result.reserve(characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i];
        if (c == U'\r' || c == U'\n') {
            // A CR directly followed by LF consumes both, so CR LF, a lone CR and a lone LF each
            // give one LF.
            if (c == U'\r' && i + 1 < characters.size() && characters[i + 1] == U'\n') {
                ++i;
            }
            result.push_back('\n');
            continue;
        }
        result.push_back(to_byte(c));
    }
    return result;
}

std::u32string unprintable_characters(std::string_view text) {
    std::u32string found;
    for (const char32_t c : utf8_text::decode_lenient(text, U'\uFFFD')) {
        // A literal "?" is skipped because it prints as itself; found.find keeps each character
        // once.
        if (c != U'\r' && c != U'\n' && c != U'?' && to_byte(c) == '?' &&
            found.find(c) == std::u32string::npos) {
            found.push_back(c);
        }
    }
    return found;
}

}  // namespace qv::win_ansi
