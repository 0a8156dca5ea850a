#pragma once
// The shape of a decimal a person types into an hours or money field, whatever the locale:
// digits with at most one decimal point or comma, no digit groups, no exponent.
class QString;

namespace qv::records_ui::typed_decimal {

// Digits with at most one decimal point or comma; the sign is left to the range check.
bool is_plain_decimal(const QString& trimmed);

// More than two decimals, the precision hours and money are stored with.
bool has_third_decimal(const QString& trimmed);

}  // namespace qv::records_ui::typed_decimal
