#pragma once
// The money of an invoice, computed one way for the preview the user confirms and for the
// invoice that is stored: each item's amount rounded half-up to cents, the subtotal the sum of
// the rounded amounts.
#include <vector>

#include "common/decimal.h"
#include "invoicing/invoice_records.h"

namespace qv::invoicing {

// hours × rate in exact decimals, validated as currency ("Invoice item amount"): rounded half
// away from zero to cents, at most 1,000,000,000. Throws ValidationError beyond that.
Decimal item_amount(const Decimal& hours, const Decimal& rate);

// The sum, from 0.00, of the amounts re-validated as item amounts, validated as "Subtotal".
Decimal invoice_subtotal(const std::vector<Decimal>& amounts);

struct InvoiceTotals {
    std::size_t entry_count = 0;
    Decimal hours;                 // the sum of the items' hours, two decimals
    std::vector<Decimal> amounts;  // per entry, in the entries' order
    Decimal subtotal;              // also the total: invoices carry no tax
};

// What invoicing `entries` at `rate` (a validated two-decimal rate) comes to.
InvoiceTotals invoice_totals(const std::vector<EligibleEntry>& entries, const Decimal& rate);

}  // namespace qv::invoicing
