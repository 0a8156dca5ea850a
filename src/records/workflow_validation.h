#pragma once
// Validation of the numbers users type or peers send: hours, durations and money. Every
// failure is a qv::ValidationError whose message callers show as is or replace with their own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.h"

namespace SQLite {
class Column;
}

namespace qv::workflow_validation {

// A value as it arrives: null, a boolean, an integer, a floating-point number or text.
using NumericInput = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// JSON null, booleans, numbers and strings map to their alternative; integers beyond int64 keep
// their digits as text. Arrays and objects become the words "array" and "object", which never read
// as a number; they are not serialised, so a deeply nested value costs nothing here.
NumericInput numeric_input_from_json(const nlohmann::json& value);

// A stored hours, duration, rate or amount as SQLite holds it, by storage class: INTEGER and REAL
// keep their number, TEXT its text (so "1,5" reads as 1.5 and "abc" fails validation), NULL is
// empty, and a BLOB becomes its SQL literal x'..', which never reads as a number. Validate the
// result with the reader that fits the column; never read such a column with getDouble().
NumericInput stored_numeric_input(const SQLite::Column& column);

// The text without leading and trailing white space (ASCII and Unicode blanks, as typed values
// may carry no-break spaces).
std::string_view trim_whitespace(std::string_view text) noexcept;

inline const Decimal HOURS_QUANTUM = Decimal(1, -2);
inline const Decimal CURRENCY_QUANTUM = Decimal(1, -2);
inline const Decimal CURRENCY_MAXIMUM = Decimal(1, 9);

// A minimum or maximum, shown in messages exactly as the caller wrote it ("0.01", "24").
// Implicit, so callers pass "24" or a Decimal directly.
class Bound {
public:
    // The text must be a valid decimal; throws std::invalid_argument otherwise.
    Bound(const char* text);
    Bound(std::string text);
    Bound(const Decimal& value);
    const Decimal& value() const noexcept { return value_; }
    const std::string& text() const noexcept { return text_; }

private:
    Decimal value_;
    std::string text_;
};

// Reads an exact decimal: null or blank text gives nullopt when `allow_empty`, else
// "<label> is required."; booleans, malformed texts, infinities and not-a-number values give
// "<label> must be a valid number.". A text with one comma and no dot reads the comma as the
// decimal point. Bounds are inclusive and checked before rounding to `quantum` (halves away
// from zero): "<label> must be at least <minimum>." / "<label> must be no more than <maximum>.".
std::optional<Decimal> validated_decimal(const NumericInput& value, bool allow_empty = false,
                                         std::string_view label = "Value",
                                         const std::optional<Bound>& minimum = std::nullopt,
                                         const std::optional<Bound>& maximum = std::nullopt,
                                         const std::optional<Decimal>& quantum = std::nullopt);

// validated_decimal without rounding, as the nearest double.
std::optional<double> validated_number(const NumericInput& value, bool allow_empty = false,
                                       std::string_view label = "Value",
                                       const std::optional<Bound>& minimum = std::nullopt,
                                       const std::optional<Bound>& maximum = std::nullopt);

// Hours from 0 to 24 rounded to 0.01. A missing value (null or exactly "") keeps
// "<label> is required."; every other failure is "<label> must be a number between 0 and 24.".
std::optional<double> validated_hours(const NumericInput& value, bool allow_empty = false,
                                      std::string_view label = "Hours");

// Billable hours from 0.01 to 24 rounded to 0.01; empty is never allowed. Every failure is
// "<label> must be a number greater than 0 and no more than 24.".
double validated_billable_hours(const NumericInput& value, std::string_view label = "Hours");
// The same rule, keeping the exact two-decimal value for arithmetic (money is computed from it).
Decimal validated_billable_hours_decimal(const NumericInput& value, std::string_view label = "Hours");

// Money from 0 to `maximum` rounded to 0.01, with the messages of validated_decimal.
std::optional<Decimal> validated_currency(const NumericInput& value, bool allow_empty = false,
                                          std::string_view label = "Amount",
                                          const Bound& maximum = CURRENCY_MAXIMUM);

}  // namespace qv::workflow_validation
