/*
 * Code-point helpers built on utf8::next_code_point, which advances a byte position and returns
 * INVALID for a bad sequence. Validation, lossy decoding, trimming and truncation all walk text
 * with it, while split_lines and ascii_lower work byte by byte.
 */
#include "mobile/network/network_text.h"

#include <cstdint>

#include "common/utf8.h"

namespace qv::mobile_network {

namespace {

using utf8::INVALID;
using utf8::next_code_point;

// Encodes one code point in one to four bytes, chosen by range: U+00E9 becomes 0xC3 0xA9, and
// U+FFFD becomes 0xEF 0xBF 0xBD.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// One pass records where the first non-white-space code point starts and where the last one ends.
// For "  ab \t", begin is 2 and end is 4, so the both-ends form gives "ab" and the trailing form
// gives "  ab". Empty or all-white-space text gives an empty string.
std::string trim(std::string_view text, bool leading) {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last non-white-space code point
    bool seen = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = next_code_point(text, pos);
        if (!is_white_space(cp)) {
            if (!seen) {
                begin = start;
                seen = true;
            }
            end = pos;
        }
    }
    if (!seen) {
        return {};
    }
    return std::string(leading ? text.substr(begin, end - begin) : text.substr(0, end));
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (next_code_point(text, pos) == INVALID) {
            return false;
        }
    }
    return true;
}

// Each INVALID result becomes U+FFFD, which takes three bytes, so the output can grow past the
// reserved size.
std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const char32_t cp = next_code_point(bytes, pos);
        append_utf8(out, cp == INVALID ? char32_t{0xFFFD} : cp);
    }
    return out;
}

std::string trim_white_space(std::string_view text) {
    return trim(text, true);
}

std::string trim_trailing_white_space(std::string_view text) {
    return trim(text, false);
}

std::string truncate_code_points(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    // Stops after count code points or at the end of the text. "héllo" with count 2 keeps "hé",
    // which is three bytes, and count 0 gives an empty string.
    for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
        next_code_point(text, pos);
    }
    return std::string(text.substr(0, pos));
}

// The views point into text, which must outlive them. A CR LF pair counts as one break, and no
// empty line follows a final break. "a\n\nb" gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace qv::mobile_network
