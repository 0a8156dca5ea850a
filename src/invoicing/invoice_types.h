#pragma once
// The invoice and its items as the creation procedure hands them to the PDF generator.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/decimal.h"
#include "records/cases.h"

namespace qv::invoicing {

// One invoiced time entry, frozen: hours and money are exact two-decimal values.
struct InvoiceItem {
    long long time_entry_id = 0;
    std::string service_date;  // the entry's date as stored ("MM-dd-yyyy")
    std::string service_type;
    std::optional<std::string> memo;
    Decimal hours;
    Decimal rate_snapshot;
    Decimal amount_snapshot;
};

struct InvoiceDocument {
    std::string invoice_number;
    std::string created_date;     // "YYYY-MM-DD"
    std::string invoice_heading;  // the serialised letterhead snapshot
    Decimal subtotal;
    Decimal tax;
    Decimal total;
    std::string application_version;  // may be empty
};

// Writes the PDF of an invoice at `path`, replacing what is there. Throws on any failure.
using PdfGenerator =
    std::function<void(const std::filesystem::path& path, const InvoiceDocument& invoice,
                       const cases::CaseRecord& case_record, const std::vector<InvoiceItem>& items)>;

}  // namespace qv::invoicing
