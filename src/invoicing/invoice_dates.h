#pragma once
// How the invoice prints dates. Time entries store "MM-dd-yyyy" and invoices "yyyy-MM-dd"; a
// client reading "03-04-2026" cannot tell March from April, so every date on the document is
// written the one way nobody reads differently, ISO 8601: "2026-03-04". It also fits the item
// table's narrow Date column on one line, where "4 Mar 2026" would wrap.
#include <string>
#include <string_view>

namespace qv::invoicing {

// A valid "MM-dd-yyyy" or "yyyy-MM-dd" date as "yyyy-MM-dd"; any other text (a legacy row's own
// form) as it is.
std::string printed_date(std::string_view stored);

}  // namespace qv::invoicing
