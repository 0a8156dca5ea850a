/*
 * Computes invoice money in exact decimals, passing every amount and the subtotal through
 * validated_currency, so the preview and the stored invoice round and bound the same way.
 */
#include "invoicing/invoice_amounts.h"

#include "records/workflow_validation.h"

namespace qv::invoicing {

using workflow_validation::validated_currency;

Decimal item_amount(const Decimal& hours, const Decimal& rate) {
    return *validated_currency((hours * rate).to_string(), false, "Invoice item amount");
}

Decimal invoice_subtotal(const std::vector<Decimal>& amounts) {
    // Starting from 0.00 makes an empty list give a subtotal of 0.00.
    Decimal subtotal = Decimal(0).quantize(-2);
    for (const Decimal& amount : amounts) {
        subtotal += *validated_currency(amount.to_string(), false, "Invoice item amount");
    }
    return *validated_currency(subtotal.to_string(), false, "Subtotal");
}

InvoiceTotals invoice_totals(const std::vector<EligibleEntry>& entries, const Decimal& rate) {
    InvoiceTotals totals;
    totals.entry_count = entries.size();
    totals.hours = Decimal(0).quantize(-2);
    totals.amounts.reserve(entries.size());
    for (const EligibleEntry& entry : entries) {
        totals.hours += entry.hours;
        totals.amounts.push_back(item_amount(entry.hours, rate));
    }
    // Hours are summed as stored and quantized to two places once at the end, while each amount
    // uses that entry's own hours, not the rounded total.
    totals.hours = totals.hours.quantize(-2);
    totals.subtotal = invoice_subtotal(totals.amounts);
    return totals;
}

}  // namespace qv::invoicing
