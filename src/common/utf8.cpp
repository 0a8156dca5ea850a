/*
 * Decodes one UTF-8 sequence strictly. The lead byte fixes the length, the payload bits and the
 * smallest value that length may encode. Continuation bytes are checked and folded in six bits at
 * a time. Any broken sequence returns INVALID and advances only one byte, so the caller resumes at
 * the very next byte.
 */
#include "common/utf8.h"

namespace qv::utf8 {

char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++pos;
        return INVALID;
    }
    // A sequence cut off by the end of the text is broken.
    if (pos + length > text.size()) {
        ++pos;
        return INVALID;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char continuation = byte(pos + i);
        if ((continuation & 0xC0) != 0x80) {
            ++pos;
            return INVALID;
        }
        // E2 82 AC: 0x2, then (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
        value = (value << 6) | (continuation & 0x3F);
    }
    // E0 80 80 decodes to 0, below the three-byte minimum of 0x800, so it is rejected as overlong;
    // F4 90 80 80 exceeds 0x10FFFF.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return INVALID;
    }
    pos += length;
    return value;
}

}  // namespace qv::utf8
