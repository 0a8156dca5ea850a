/*
 * Converts between UTF-8 bytes and code points. read_one checks and decodes a single sequence and
 * is shared by both decoders: decode gives up at the first malformed sequence, while
 * decode_lenient replaces a bad byte and resumes at the next. encode writes code points back, and
 * is_space classifies one code point.
 */
#include "invoicing/utf8_text.h"

namespace qv::utf8_text {

namespace {

// Reads one well-formed sequence at `pos`; returns its length (0 when malformed).
std::size_t read_one(std::string_view text, std::size_t pos, char32_t& out) noexcept {
    // Read as unsigned so bytes 0x80 and above compare as values up to 0xFF rather than as
    // negative chars.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // The lead byte fixes the length and its payload bits. minimum is the smallest value that
    // needs this length, used to reject overlong forms. Continuation bytes and bytes from 0xF8 up
    // fall to the else.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed.
    if (pos + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        // Example: C3 A9 gives 0x03 from the lead, then (0x03 << 6) | 0x29 = 0xE9. C0 80 decodes
        // to 0, below the minimum 0x80, and is rejected.
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    out = value;
    return length;
}

}  // namespace

std::optional<std::u32string> decode(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = 0;
        const std::size_t length = read_one(text, pos, c);
        if (length == 0) {
            return std::nullopt;
        }
        result.push_back(c);
        pos += length;
    }
    return result;
}

// A failure skips one byte only. Example: E2 82 41 gives a replacement for E2, a second for the
// stray 82, then A.
std::u32string decode_lenient(std::string_view text, char32_t replacement) {
    std::u32string result;
    result.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = 0;
        const std::size_t length = read_one(text, pos, c);
        result.push_back(length == 0 ? replacement : c);
        pos += length == 0 ? 1 : length;
    }
    return result;
}

// The byte count follows the value: below 0x80 one, below 0x800 two, below 0x10000 three, else
// four. Example: 0xE9 becomes C3 A9, the reverse of read_one.
std::string encode(std::u32string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            result.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (c >> 6)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (c >> 12)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (c >> 18)));
            result.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return result;
}

bool is_space(char32_t c) noexcept {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace qv::utf8_text
