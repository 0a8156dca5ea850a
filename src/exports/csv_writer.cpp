/*
 * Builds CSV text byte by byte. append_field decides on quoting from the raw cell and adds the
 * formula apostrophe. It then copies ASCII with quotes doubled, and copies a multi-byte character
 * only when utf8_sequence_length accepts it. CsvTable owns the growing byte string: its
 * constructor writes the byte-order mark and the header line, and each add_row appends one
 * CRLF-terminated line. The header therefore always comes first, and rows appear in the order they
 * were added.
 */
#include "exports/csv_writer.h"

#include <stdexcept>

namespace qv::csv_export {

namespace {

// Written once in place of each single byte that does not start a well-formed sequence.
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `i`, or 0 when it is not one (overlong forms,
// surrogates and code points above U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return 1;
    }
    // low and high bound only the second byte. Their tighter ranges after E0, ED, F0 and F4 are
    // what reject overlong forms, surrogates and code points past the maximum. Later bytes only
    // need the 10xxxxxx continuation pattern.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, not as a shorter character.
    if (i + length > text.size()) {
        return 0;
    }
    if (byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

}  // namespace

bool needs_formula_guard(std::string_view cell) noexcept {
    if (cell.empty()) {
        return false;
    }
    switch (cell.front()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            return true;
        default:
            return false;
    }
}

void append_field(std::string& out, std::string_view cell) {
    bool quote = false;
    for (const char c : cell) {
        // Quoting is decided on the original cell, before any byte is replaced. A leading tab
        // triggers only the guard, while a leading CR both guards and quotes.
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (quote) {
        out += '"';
    }
    // The apostrophe goes after the opening quote, so it becomes part of the field's value rather
    // than sitting outside it.
    if (needs_formula_guard(cell)) {
        out += '\'';
    }
    std::size_t i = 0;
    while (i < cell.size()) {
        const char c = cell[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            if (c == '"') {
                out += '"';
            }
            out += c;
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(cell, i);
        // Only one byte is consumed on failure, so each bad byte gets its own replacement. For the
        // bytes C3 28, 28 is below the second-byte range of a C3 lead, so the output is the
        // replacement followed by "(".
        if (length == 0) {
            out += REPLACEMENT_CHARACTER;
            ++i;
        } else {
            out.append(cell.data() + i, length);
            i += length;
        }
    }
    if (quote) {
        out += '"';
    }
}

CsvTable::CsvTable(const std::vector<std::string>& headers) : columns_(headers.size()) {
    bytes_ += UTF8_BOM;
    append_line(headers);
}

void CsvTable::add_row(const std::vector<std::string>& cells) {
    // The check comes before anything is appended, so a rejected row leaves both bytes_ and rows_
    // unchanged.
    if (cells.size() != columns_) {
        throw std::invalid_argument("A CSV row must have one cell per column.");
    }
    append_line(cells);
    ++rows_;
}

void CsvTable::append_line(const std::vector<std::string>& cells) {
    // A lone empty cell would make an empty line, which readers take for no record at all.
    if (cells.size() == 1 && cells.front().empty()) {
        bytes_ += "\"\"\r\n";
        return;
    }
    bool first = true;
    for (const std::string& cell : cells) {
        if (!first) {
            bytes_ += ',';
        }
        first = false;
        append_field(bytes_, cell);
    }
    bytes_ += "\r\n";
}

}  // namespace qv::csv_export
