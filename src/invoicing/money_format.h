#pragma once
// How money and hours are written on invoices and in lists: exact, two decimals, comma thousands
// separators, whatever the system locale.
#include <string>

#include "common/decimal.h"

namespace qv::money_format {

// "$1,234.50" (rounded half away from zero to cents first).
std::string format_money(const Decimal& amount);

// "1.50".
std::string format_hours(const Decimal& hours);

}  // namespace qv::money_format
