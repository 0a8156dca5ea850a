/*
 * Strict text checks that work directly on UTF-8 bytes: character boundaries are found from
 * continuation bits, and only trim decodes code points, one character at a time, to test them for
 * white space. The ASCII predicates look at single bytes, parse_zoned_time rewrites "Z" before
 * handing the text to the ISO-8601 parser, and parse_bounded_json scans bracket nesting outside
 * strings before calling nlohmann's parser, turning every parse failure into nullopt.
 */
#include "updates/update_text.h"

#include <nlohmann/json.hpp>

#include "common/json_text.h"

namespace qv::update_text {

namespace {

// Continuation bytes have the form 10xxxxxx: 0xA0 & 0xC0 is 0x80, so 0xA0 is a continuation, while
// 0xC2 & 0xC0 is 0xC0, so it is not.
bool is_continuation(char byte) noexcept {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Decodes the UTF-8 character in `bytes` (one complete character); 0xFFFD when malformed.
char32_t decode(std::string_view bytes) noexcept {
    // `bytes` is never empty here: both trim loops pass at least one byte.
    auto lead = static_cast<unsigned char>(bytes.front());
    if (bytes.size() == 1) {
        return lead < 0x80 ? lead : 0xFFFD;
    }
    // The mask keeps the payload bits of the lead byte for the sequence length; "\xC2\xA0" gives
    // 0x02, then (0x02 << 6) | (0xA0 & 0x3F) = 0xA0, the no-break space.
    char32_t code = lead & (bytes.size() == 2 ? 0x1F : bytes.size() == 3 ? 0x0F : 0x07);
    for (char c : bytes.substr(1)) {
        code = (code << 6) | (static_cast<unsigned char>(c) & 0x3F);
    }
    return code;
}

bool is_space(char32_t c) noexcept {
    // The ASCII controls 0x09-0x0D and 0x1C-0x1F count as space too, so a trailing tab or 0x1F
    // byte is trimmed.
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_hex_digit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string_view trim(std::string_view text) noexcept {
    while (!text.empty()) {
        // A character spans its lead byte plus every continuation byte after it.
        std::size_t length = 1;
        while (length < text.size() && is_continuation(text[length]))
            ++length;
        if (!is_space(decode(text.substr(0, length))))
            break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // Steps back from the last byte to the lead byte of the last character, stopping at 0 if
        // every byte is a continuation.
        std::size_t start = text.size() - 1;
        while (start > 0 && is_continuation(text[start]))
            --start;
        if (!is_space(decode(text.substr(start))))
            break;
        // Removes the whole last character; "\xC2\xA0v5.0 " trims to "v5.0".
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::size_t character_count(std::string_view text) noexcept {
    std::size_t count = 0;
    for (char c : text) {
        // Only bytes that start a character count: "é" is two bytes and counts 1.
        count += is_continuation(c) ? 0 : 1;
    }
    return count;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Multi-byte UTF-8 bytes are never in 'A'..'Z', so non-ASCII text passes through
        // unchanged.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool is_sha256_hex(std::string_view text) noexcept {
    if (text.size() != 64) {
        return false;
    }
    for (char c : text) {
        if (!is_hex_digit(c)) {
            return false;
        }
    }
    return true;
}

bool is_artifact_id(std::string_view text) noexcept {
    // ".." is refused even though each dot is allowed; size counts bytes, which equals characters
    // since every allowed character is one byte.
    if (text.size() < 8 || text.size() > 240 || text.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '_' || c == '/' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

bool is_visible_ascii(std::string_view text) noexcept {
    for (char c : text) {
        // Bytes at or above 0x80 fail this test whether char is signed (they are negative) or
        // unsigned (they exceed 0x7E).
        if (c < 0x21 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

std::optional<iso8601::DateTime> parse_zoned_time(std::string_view text) {
    std::string expanded;
    expanded.reserve(text.size() + 8);
    for (char c : text) {
        // Every "Z" is replaced, not only a final one; a time ending in "Z" parses as one ending
        // in "+00:00".
        if (c == 'Z') {
            expanded += "+00:00";
        } else {
            expanded += c;
        }
    }
    return iso8601::parse_datetime(expanded);
}

std::optional<nlohmann::json> parse_bounded_json(std::string_view text) {
    // The scan tracks the current depth, not the bracket count: "[][]" peaks at 1, while 33 nested
    // "[" return nullopt before the parser runs.
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                // A backslash marks the next byte as escaped, so \" inside a string does not end
                // it and brackets in strings are never counted.
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_JSON_DEPTH) {
                return std::nullopt;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    // Text holding a NUL is refused before parsing.
    if (json_text::holds_nul(text)) {
        return std::nullopt;
    }
    try {
        // nlohmann's parse throws on malformed text and on invalid UTF-8, and both become nullopt
        // here.
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace qv::update_text
