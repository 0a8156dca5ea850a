#pragma once
// How the invoice prints dates. Time entries store "MM-dd-yyyy" and invoices "yyyy-MM-dd"; a
// client reading "03-04-2026" cannot tell March from April, so every date on the document is
// written one way with the month spelt out in English: "4 Mar 2026".
#include <string>
#include <string_view>

namespace qv::invoicing {

// "MM-dd-yyyy" or "yyyy-MM-dd" as "d MMM yyyy"; any other text (a legacy row's own form) as it is.
std::string printed_date(std::string_view stored);

}  // namespace qv::invoicing
