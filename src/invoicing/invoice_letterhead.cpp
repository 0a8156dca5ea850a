/*
 * Validates invoice letterheads and converts them between JSON objects, serialised JSON text,
 * plain-text headings and LetterheadLine structs. Every entry point ends in
 * validate_invoice_letterhead(json), which checks the top-level keys and version and then passes
 * each line to validate_line; fail throws ValidationError with the first broken rule's message.
 * Text input is first tried as JSON through a depth-limited parse. An object result is validated
 * as a letterhead; anything else is split into lines and built as legacy-line JSON, which goes
 * through the same validation. serialize_letterhead validates before dumping, so it only writes a
 * normalised letterhead.
 */
#include "invoicing/invoice_letterhead.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/decimal.h"
#include "common/errors.h"
#include "common/json_text.h"
#include "invoicing/utf8_text.h"

namespace qv::invoice_letterhead {

namespace {

using nlohmann::json;

// The seven keys a line must have, no more and no fewer.
constexpr std::array<const char*, 7> LINE_KEYS = {"text",      "alignment", "bold",         "italic",
                                                  "underline", "font_size", "spacing_after"};

// Deeper JSON than this is never a letterhead (which nests three levels); parsing stops there.
constexpr int MAX_JSON_DEPTH = 16;

[[noreturn]] void fail(const std::string& message) {
    throw ValidationError(message);
}

// Object keys are unique, so an equal count plus every listed key present means exactly these
// keys. An extra key makes the size differ and fails.
bool has_exactly_keys(const json& object, const char* const* keys, std::size_t count) {
    if (!object.is_object() || object.size() != count) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!object.contains(keys[i])) {
            return false;
        }
    }
    return true;
}

// The exact value of a JSON number; booleans are not numbers, and neither are infinities.
std::optional<Decimal> exact_number(const json& value) {
    // Integers convert exactly. Unsigned values go through their decimal text because they may
    // exceed int64. JSON booleans have their own value_t and fall to the default.
    switch (value.type()) {
        case json::value_t::number_integer:
            return Decimal(value.get<std::int64_t>());
        case json::value_t::number_unsigned:
            return Decimal::parse(std::to_string(value.get<std::uint64_t>()));
        case json::value_t::number_float:
            return Decimal::from_double(value.get<double>());
        default:
            return std::nullopt;
    }
}

// One decimal, halves away from zero, from the number's shortest text (10.25 -> 10.3).
double one_decimal(const Decimal& value) {
    return value.quantize(-1).to_double();
}

// Only code points below 0x20 and DEL count. CR and LF are among them, so a validated line never
// holds a line break.
bool is_control(char32_t c) noexcept {
    return c < 0x20 || c == 0x7F;
}

LetterheadLine validate_line(const json& line) {
    // The checks run in a fixed order: shape, alignment, flags, number types, ranges, text type,
    // length, control characters. The caller sees the message of the first one that fails.
    if (!has_exactly_keys(line, LINE_KEYS.data(), LINE_KEYS.size())) {
        fail("A letterhead line contains unsupported or missing fields.");
    }
    const json& alignment = line.at("alignment");
    // Compared with the literals only after is_string, so a non-string alignment fails here too.
    if (!alignment.is_string() || (alignment != "left" && alignment != "center" && alignment != "right")) {
        fail("Letterhead alignment must be left, center, or right.");
    }
    for (const char* flag : {"bold", "italic", "underline"}) {
        if (!line.at(flag).is_boolean()) {
            fail(std::string("Letterhead ") + flag + " must be true or false.");
        }
    }
    // Both numbers are type-checked before either range. {font_size: 30, spacing_after: "x"}
    // therefore reports that spacing must be numeric, not that the font size is out of range.
    const std::optional<Decimal> font_size = exact_number(line.at("font_size"));
    if (!font_size) {
        fail("Letterhead font size must be numeric.");
    }
    const std::optional<Decimal> spacing = exact_number(line.at("spacing_after"));
    if (!spacing) {
        fail("Letterhead spacing must be numeric.");
    }
    // The range is checked on the exact value, before rounding, so 28.04 fails even though it
    // would round to 28.0.
    if (*font_size < Decimal(8) || *font_size > Decimal(28)) {
        fail("Letterhead font size must be from 8 to 28 points.");
    }
    if (*spacing < Decimal(0) || *spacing > Decimal(24)) {
        fail("Letterhead spacing must be from 0 to 24 points.");
    }
    const json& text = line.at("text");
    std::optional<std::u32string> characters;
    if (text.is_string()) {
        // A non-string text leaves characters empty, so it fails with the same message as text
        // that utf8_text::decode does not accept.
        characters = utf8_text::decode(text.get_ref<const std::string&>());
    }
    if (!characters) {
        fail("Letterhead line text must be plain text.");
    }
    // Counts decoded code points, not bytes: 150 accented characters pass even though they take
    // more than 150 bytes.
    if (characters->size() > MAX_CHARACTERS_PER_LINE) {
        fail("Each letterhead line is limited to " + std::to_string(MAX_CHARACTERS_PER_LINE) +
             " characters.");
    }
    for (char32_t c : *characters) {
        if (is_control(c)) {
            fail("Letterhead lines cannot contain control characters.");
        }
    }
    LetterheadLine result;
    // Keeps the original UTF-8 bytes rather than re-encoding the decoded characters.
    result.text = text.get<std::string>();
    result.alignment = alignment.get<std::string>();
    result.bold = line.at("bold").get<bool>();
    result.italic = line.at("italic").get<bool>();
    result.underline = line.at("underline").get<bool>();
    // Rounded only after validation; a font_size of 10.25 is stored as 10.3.
    result.font_size = one_decimal(*font_size);
    result.spacing_after = one_decimal(*spacing);
    return result;
}

json line_to_json(const LetterheadLine& line) {
    return json{{"text", line.text},
                {"alignment", line.alignment},
                {"bold", line.bold},
                {"italic", line.italic},
                {"underline", line.underline},
                {"font_size", line.font_size},
                {"spacing_after", line.spacing_after}};
}

// Parses JSON text without recursing on hostile nesting; nullopt when it is not JSON.
std::optional<json> parse_json_text(std::string_view text) {
    struct TooDeep {};
    // Text holding a NUL is not parsed. parse_letterhead then reads it as a plain heading, which
    // fails on the control character.
    if (json_text::holds_nul(text)) {
        return std::nullopt;
    }
    try {
        // The callback runs for each parse event with its depth, and throwing aborts before deeper
        // nesting is built. TooDeep is not a json::exception, so only the second handler catches
        // it.
        return json::parse(text, [](int depth, json::parse_event_t, json&) {
            if (depth > MAX_JSON_DEPTH) {
                throw TooDeep{};
            }
            return true;
        });
    } catch (const json::exception&) {
        return std::nullopt;
    } catch (const TooDeep&) {
        // Too deep to be a letterhead: an object still fails as one, anything else is plain text.
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first != std::string_view::npos && text[first] == '{') {
            // An object with the single key "nested" fails has_exactly_keys. A too-deep object
            // therefore reports the structured-format error instead of being printed as a plain
            // heading.
            return json::object({{"nested", "too deep"}});
        }
        return std::nullopt;
    }
}

}  // namespace

LetterheadLine legacy_line(std::string text) {
    // Every other attribute keeps the struct defaults: centred, not bold, italic or underlined, 12
    // pt, 2 pt after.
    LetterheadLine line;
    line.text = std::move(text);
    return line;
}

Letterhead default_invoice_letterhead() {
    Letterhead letterhead;
    LetterheadLine firm = legacy_line("Professional Legal Services");
    firm.bold = true;
    firm.font_size = 16.0;
    firm.spacing_after = 4.0;
    LetterheadLine title = legacy_line("Invoice");
    title.font_size = 11.0;
    title.spacing_after = 2.0;
    letterhead.lines = {firm, title};
    return letterhead;
}

Letterhead validate_invoice_letterhead(const json& value) {
    static const char* const KEYS[] = {"version", "lines"};
    if (!has_exactly_keys(value, KEYS, 2)) {
        fail("Letterhead must use the supported structured format.");
    }
    const json& version = value.at("version");
    // is_number rejects strings and booleans before the exact comparison with LETTERHEAD_VERSION.
    if (!version.is_number() || exact_number(version) != Decimal(LETTERHEAD_VERSION)) {
        fail("This letterhead version is not supported.");
    }
    const json& lines = value.at("lines");
    // An empty array fails, so a letterhead has at least one line and at most MAX_LINES.
    if (!lines.is_array() || lines.empty() || lines.size() > MAX_LINES) {
        fail("Letterhead must contain 1 to " + std::to_string(MAX_LINES) + " lines.");
    }
    Letterhead result;
    for (const json& line : lines) {
        result.lines.push_back(validate_line(line));
    }
    return result;
}

Letterhead validate_invoice_letterhead(const Letterhead& value) {
    // Goes through JSON so that a struct meets the same rules and rounding; a line with font_size
    // 10.25 comes back as 10.3.
    return validate_invoice_letterhead(letterhead_to_json(value));
}

Letterhead legacy_heading_to_letterhead(const json& value) {
    if (!value.is_string()) {
        fail("Legacy invoice heading must be text.");
    }
    return legacy_heading_to_letterhead(std::string_view(value.get_ref<const std::string&>()));
}

Letterhead legacy_heading_to_letterhead(std::string_view text) {
    // Starts with one empty line, so empty text gives one empty line and a trailing break adds
    // another: "A\n" becomes "A" and "".
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // CR LF is one break and a lone CR is one break, so "A\r\rB" becomes "A", "" and "B".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            lines.emplace_back();
        } else {
            lines.back().push_back(text[i]);
        }
    }
    // The line count is checked before any line rule, so thirteen lines fail with this message
    // even if a line also breaks another rule.
    if (lines.size() > MAX_LINES) {
        fail("Legacy heading exceeds the " + std::to_string(MAX_LINES) + "-line limit.");
    }
    json letterhead = {{"version", LETTERHEAD_VERSION}, {"lines", json::array()}};
    for (std::string& line : lines) {
        letterhead["lines"].push_back(line_to_json(legacy_line(std::move(line))));
    }
    // Full validation still applies, so a legacy line over 150 characters or holding a tab fails.
    return validate_invoice_letterhead(letterhead);
}

Letterhead parse_letterhead(const json& value) {
    if (value.is_object()) {
        return validate_invoice_letterhead(value);
    }
    // Numbers, arrays, booleans and null fail here; only strings are reparsed.
    if (!value.is_string()) {
        fail("Invoice letterhead is not valid.");
    }
    return parse_letterhead(std::string_view(value.get_ref<const std::string&>()));
}

Letterhead parse_letterhead(std::string_view text) {
    std::optional<json> parsed = parse_json_text(text);
    // JSON text that is not an object, such as "42", is read as a plain heading, so it becomes one
    // line reading 42.
    if (parsed && parsed->is_object()) {
        return validate_invoice_letterhead(*parsed);
    }
    return legacy_heading_to_letterhead(text);
}

json letterhead_to_json(const Letterhead& letterhead) {
    json lines = json::array();
    for (const LetterheadLine& line : letterhead.lines) {
        lines.push_back(line_to_json(line));
    }
    // The version is written as stored; validation rejects any value other than
    // LETTERHEAD_VERSION.
    return json{{"version", letterhead.version}, {"lines", std::move(lines)}};
}

std::string serialize_letterhead(const Letterhead& letterhead) {
    // nlohmann::json keeps members in a sorted map, and the compact dump has no blanks.
    return letterhead_to_json(validate_invoice_letterhead(letterhead)).dump();
}

}  // namespace qv::invoice_letterhead
