#pragma once
// The letterhead that opens every invoice: up to twelve styled text lines. Invoices keep it as an
// immutable snapshot in its compact serialised form; the settings file keeps the current one.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qv::invoice_letterhead {

inline constexpr int LETTERHEAD_VERSION = 1;
inline constexpr std::size_t MAX_LINES = 12;
inline constexpr std::size_t MAX_CHARACTERS_PER_LINE = 150;
inline constexpr double MIN_FONT_SIZE = 8;
inline constexpr double MAX_FONT_SIZE = 28;
inline constexpr double MAX_SPACING_AFTER = 24;

struct LetterheadLine {
    std::string text;                  // UTF-8, no control characters
    std::string alignment = "center";  // "left", "center" or "right"
    bool bold = false;
    bool italic = false;
    bool underline = false;
    double font_size = 12.0;     // points, one decimal
    double spacing_after = 2.0;  // points, one decimal

    bool operator==(const LetterheadLine&) const = default;
};

struct Letterhead {
    int version = LETTERHEAD_VERSION;
    std::vector<LetterheadLine> lines;

    bool operator==(const Letterhead&) const = default;
};

// The attributes of a line converted from a plain-text heading, and of a new editor line.
LetterheadLine legacy_line(std::string text = {});

// "Professional Legal Services" (centred, bold, 16 pt, 4 after) and "Invoice" (centred, 11 pt).
Letterhead default_invoice_letterhead();

// The normalised letterhead (sizes rounded to one decimal), or ValidationError with the message
// of the first broken rule, checked in a fixed order.
Letterhead validate_invoice_letterhead(const nlohmann::json& value);
Letterhead validate_invoice_letterhead(const Letterhead& value);

// A plain-text heading, one line per text line (CR LF and CR count as line breaks), as centred
// 12 pt lines. Non-text, more than twelve lines or a line that breaks a line rule fail.
Letterhead legacy_heading_to_letterhead(const nlohmann::json& value);
Letterhead legacy_heading_to_letterhead(std::string_view text);

// From an object, from serialised JSON text or from a plain-text heading. Text that is JSON for
// an object is validated as a letterhead; any other text is read as a plain-text heading.
Letterhead parse_letterhead(const nlohmann::json& value);
Letterhead parse_letterhead(std::string_view text);

// The letterhead as a JSON object (sizes as floating-point numbers, so 16 is written 16.0).
nlohmann::json letterhead_to_json(const Letterhead& letterhead);

// The validated letterhead as one line of JSON: no blanks, keys sorted at every level,
// non-ASCII characters written as they are, sizes as decimals ("16.0").
std::string serialize_letterhead(const Letterhead& letterhead);

}  // namespace qv::invoice_letterhead
