#include "common/json_string.h"

#include "common/utf8.h"

namespace qv::json_string {

namespace {

void append_u_escape(std::string& out, char32_t unit) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += HEX[(unit >> shift) & 0xF];
    }
}

// The escape of an ASCII character that every form escapes, or nullptr.
const char* short_escape(char32_t c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return nullptr;
    }
}

void append_ascii(std::string& out, char32_t c, Escapes escapes) {
    if (const char* escape = short_escape(c)) {
        out += escape;
    } else if (c < 0x20 || (c == 0x7F && escapes == Escapes::NonAsciiAndDelete)) {
        append_u_escape(out, c);
    } else {
        out += static_cast<char>(c);
    }
}

}  // namespace

void append_quoted(std::string& out, std::string_view text, Escapes escapes) {
    out += '"';
    if (escapes == Escapes::ControlsOnly) {
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                append_ascii(out, byte, escapes);
            } else {
                // Non-ASCII bytes are copied unchecked, so broken UTF-8 passes through unchanged
                // under this form.
                out += c;
            }
        }
    } else {
        std::size_t pos = 0;
        while (pos < text.size()) {
            char32_t cp = utf8::next_code_point(text, pos);
            if (cp == utf8::INVALID) {
                cp = 0xFFFD;
            }
            if (cp < 0x80) {
                append_ascii(out, cp, escapes);
            } else if (cp < 0x10000) {
                append_u_escape(out, cp);
            } else {
                const char32_t offset = cp - 0x10000;
                append_u_escape(out, 0xD800 + (offset >> 10));
                append_u_escape(out, 0xDC00 + (offset & 0x3FF));
            }
        }
    }
    out += '"';
}

std::string quoted(std::string_view text, Escapes escapes) {
    std::string out;
    append_quoted(out, text, escapes);
    return out;
}

}  // namespace qv::json_string
