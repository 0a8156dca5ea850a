/*
 * Turns loosely typed numeric input (JSON values, SQLite columns or typed text) into a
 * NumericInput variant and validates it as an exact Decimal. validated_decimal does the shared
 * work in a fixed order: empty check, parse, inclusive minimum and maximum, then rounding to a
 * quantum. The hours, billable-hours and currency readers call it with their own bounds and
 * quantum, and some replace its message with their own. Parsing trims ASCII and the listed
 * multi-byte white space and accepts one comma as the decimal point.
 */
#include "records/workflow_validation.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include <SQLiteCpp/Column.h>
#include <sqlite3.h>

#include "common/errors.h"

namespace qv::workflow_validation {

namespace {

// UTF-8 encodings of the non-ASCII white space characters.
constexpr std::array<std::string_view, 19> UNICODE_SPACES = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_space(char c) noexcept {
    // Space, tab through carriage return, and the control characters 0x1C to 0x1F all count as
    // ASCII white space.
    return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f');
}

// Length of the white space character at the start (front) or end (back) of `text`, or 0.
std::size_t space_length(std::string_view text, bool front) noexcept {
    if (text.empty()) {
        return 0;
    }
    // A one-byte ASCII blank is checked first. Only when there is none are the multi-byte
    // sequences compared, and the first match gives its byte count.
    if (is_ascii_space(front ? text.front() : text.back())) {
        return 1;
    }
    auto matches = [&](std::string_view space) {
        return front ? text.starts_with(space) : text.ends_with(space);
    };
    for (std::string_view space : UNICODE_SPACES) {
        if (matches(space))
            return space.size();
    }
    return 0;
}

// Unlike validated_decimal's empty test, this does not trim, so "  " is not missing here.
bool is_missing(const NumericInput& value) {
    const auto* text = std::get_if<std::string>(&value);
    return std::holds_alternative<std::monostate>(value) || (text != nullptr && text->empty());
}

// The exact decimal a non-empty input stands for, or nullopt when it is not a number.
std::optional<Decimal> read_decimal(const NumericInput& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return Decimal(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return Decimal::from_double(*real);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        std::string trimmed(trim_whitespace(*text));
        std::size_t comma = trimmed.find(',');
        if (comma != std::string::npos) {
            // One comma without a dot is a decimal comma; anything else is ambiguous.
            if (trimmed.find('.') != std::string::npos || trimmed.find(',', comma + 1) != std::string::npos) {
                return std::nullopt;
            }
            // Example: " 1,5 " is trimmed to "1,5" and then read as "1.5"; "1,000.5" and "1,2,3"
            // were already rejected above.
            trimmed[comma] = '.';
        }
        return Decimal::parse(trimmed);
    }
    return std::nullopt;  // booleans
}

Decimal parse_bound(std::string_view text) {
    std::optional<Decimal> value = Decimal::parse(text);
    if (!value) {
        // A malformed bound throws std::invalid_argument, not ValidationError, so callers that
        // catch only ValidationError let it through.
        throw std::invalid_argument("bound is not a number: " + std::string(text));
    }
    return *value;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) noexcept {
    // Strips one character per pass from the front, then from the back, and an all-blank text ends
    // empty. The result views the caller's buffer, so that buffer must outlive it.
    while (std::size_t n = space_length(text, true)) {
        text.remove_prefix(n);
    }
    while (std::size_t n = space_length(text, false)) {
        text.remove_suffix(n);
    }
    return text;
}

NumericInput numeric_input_from_json(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return std::monostate{};
        case nlohmann::json::value_t::boolean:
            return value.get<bool>();
        case nlohmann::json::value_t::number_integer:
            return value.get<std::int64_t>();
        // Example: 18446744073709551615 exceeds int64 and becomes the text "18446744073709551615",
        // so its exact digits reach the text reader instead of being cast.
        case nlohmann::json::value_t::number_unsigned: {
            auto unsigned_value = value.get<std::uint64_t>();
            if (unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return static_cast<std::int64_t>(unsigned_value);
            }
            return std::to_string(unsigned_value);
        }
        case nlohmann::json::value_t::number_float:
            return value.get<double>();
        case nlohmann::json::value_t::string:
            return value.get<std::string>();
        case nlohmann::json::value_t::array:
            return std::string("array");
        case nlohmann::json::value_t::object:
            return std::string("object");
        // Remaining JSON types, binary or discarded, become the text "unsupported".
        default:
            return std::string("unsupported");
    }
}

NumericInput stored_numeric_input(const SQLite::Column& column) {
    switch (column.getType()) {
        case SQLITE_INTEGER:
            return std::int64_t{column.getInt64()};
        case SQLITE_FLOAT:
            return column.getDouble();
        case SQLITE_TEXT:
            return column.getString();
        case SQLITE_BLOB: {
            // Each byte becomes two lowercase hex digits, high nibble first. The reserve covers
            // those digits plus x and the two quotes. Example: one byte 0x1F gives x'1f'.
            static constexpr char HEX[] = "0123456789abcdef";
            const auto* bytes = static_cast<const unsigned char*>(column.getBlob());
            const int size = column.getBytes();
            std::string literal = "x'";
            literal.reserve(static_cast<std::size_t>(size) * 2 + 3);
            for (int i = 0; i < size; ++i) {
                literal += HEX[bytes[i] >> 4];
                literal += HEX[bytes[i] & 0x0F];
            }
            literal += '\'';
            return literal;
        }
        // SQLITE_NULL and any other storage class map to empty input.
        default:
            return std::monostate{};
    }
}

Bound::Bound(const char* text) : Bound(std::string(text)) {}

// value_ is declared before text_, so it is initialised first and parses `text` before the move
// empties it. Reordering the members would parse a moved-from string.
Bound::Bound(std::string text) : value_(parse_bound(text)), text_(std::move(text)) {}

// The shown text is Decimal's own to_string form.
Bound::Bound(const Decimal& value) : value_(value), text_(value.to_string()) {}

std::optional<Decimal> validated_decimal(const NumericInput& value, bool allow_empty, std::string_view label,
                                         const std::optional<Bound>& minimum,
                                         const std::optional<Bound>& maximum,
                                         const std::optional<Decimal>& quantum) {
    const std::string name(label);
    const auto* text = std::get_if<std::string>(&value);
    // Whitespace-only text counts as empty here, so "  " is treated as required, or as nullopt,
    // exactly like null.
    if (std::holds_alternative<std::monostate>(value) ||
        (text != nullptr && trim_whitespace(*text).empty())) {
        if (allow_empty) {
            return std::nullopt;
        }
        throw ValidationError(name + " is required.");
    }
    std::optional<Decimal> number = read_decimal(value);
    if (!number) {
        throw ValidationError(name + " must be a valid number.");
    }
    // Bounds are compared before rounding. With minimum "0.01", "0.005" fails even though rounding
    // half away would give 0.01. With maximum "24", "24.004" fails even though it would round to
    // 24.00.
    if (minimum && *number < minimum->value()) {
        throw ValidationError(name + " must be at least " + minimum->text() + ".");
    }
    if (maximum && *number > maximum->value()) {
        throw ValidationError(name + " must be no more than " + maximum->text() + ".");
    }
    if (quantum) {
        try {
            number = number->quantize(*quantum);
        } catch (const std::overflow_error&) {
            // Only an unbounded value can be too large to write out with the quantum's decimals.
            throw ValidationError(name + " must be a valid number.");
        }
    }
    return number;
}

std::optional<double> validated_number(const NumericInput& value, bool allow_empty, std::string_view label,
                                       const std::optional<Bound>& minimum,
                                       const std::optional<Bound>& maximum) {
    std::optional<Decimal> number = validated_decimal(value, allow_empty, label, minimum, maximum);
    if (!number) {
        return std::nullopt;
    }
    return number->to_double();
}

std::optional<double> validated_hours(const NumericInput& value, bool allow_empty, std::string_view label) {
    std::optional<Decimal> hours;
    try {
        hours = validated_decimal(value, allow_empty, label, "0", "24", HOURS_QUANTUM);
    } catch (const ValidationError&) {
        // Only a truly missing value keeps "is required.". Whitespace-only text also fails as
        // empty but is not missing, so "  " with allow_empty false gets the between-0-and-24
        // message.
        if (is_missing(value) && !allow_empty) {
            throw;
        }
        throw ValidationError(std::string(label) + " must be a number between 0 and 24.");
    }
    if (!hours) {
        return std::nullopt;
    }
    return hours->to_double();
}

double validated_billable_hours(const NumericInput& value, std::string_view label) {
    return validated_billable_hours_decimal(value, label).to_double();
}

Decimal validated_billable_hours_decimal(const NumericInput& value, std::string_view label) {
    try {
        // allow_empty is false, so an empty input throws rather than yielding nullopt, and the
        // dereference always has a value.
        return *validated_decimal(value, false, label, "0.01", "24", HOURS_QUANTUM);
    } catch (const ValidationError&) {
        throw ValidationError(std::string(label) + " must be a number greater than 0 and no more than 24.");
    }
}

std::optional<Decimal> validated_currency(const NumericInput& value, bool allow_empty, std::string_view label,
                                          const Bound& maximum) {
    // The minimum is fixed at zero, so a negative amount always fails with "must be at least 0.".
    return validated_decimal(value, allow_empty, label, "0", maximum, CURRENCY_QUANTUM);
}

}  // namespace qv::workflow_validation
