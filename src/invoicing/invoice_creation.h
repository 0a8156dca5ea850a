#pragma once
// Creating an invoice: every valid uninvoiced time entry of a case frozen into an immutable,
// numbered invoice with its items, its PDF in the case's invoice folder and the link from each
// entry, all or nothing.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "invoicing/invoice_types.h"
#include "records/workflow_validation.h"

namespace SQLite {
class Database;
}

namespace qv {
class Clock;
}

namespace qv::app_log {
class Logger;
}

namespace qv::invoicing {

inline constexpr std::string_view NO_ELIGIBLE_ENTRIES =
    "No invoice-eligible time entries are available. Correct the flagged hours first.";
inline constexpr std::string_view NO_UNINVOICED_ENTRIES =
    "There are no uninvoiced time entries for this case.";
inline constexpr std::string_view INVALID_INVOICE_FILENAME = "The invoice filename is not valid.";
inline constexpr std::string_view ARCHIVED_FILENAME =
    "That filename belongs to an archived invoice. Choose a different filename.";
inline constexpr std::string_view ENTRIES_CHANGED =
    "The case's uninvoiced time entries changed after the invoice was shown for confirmation. Nothing "
    "was created; create the invoice again to review the new entries.";
inline constexpr std::string_view INVOICED_CONCURRENTLY =
    "One or more time entries were invoiced concurrently.";

// A file in the case's invoice folder stands where this invoice must write: its message names
// the file, and the user may choose another name.
class BlockedPdfNameError : public FileError {
public:
    using FileError::FileError;
    const char* type_name() const noexcept override { return "BlockedPdfNameError"; }
};

struct InvoiceRequest {
    cases::CaseRecord case_record;  // needs its id; the rest is printed
    workflow_validation::NumericInput hourly_rate;
    std::string heading;                 // a letterhead in serialised or plain-text form
    std::string requested_filename;      // as the user typed it
    std::filesystem::path invoice_root;  // the "Invoices" folder
    bool overwrite = false;              // replace an existing PDF that no invoice owns
    PdfGenerator pdf_generator;          // empty: generate_invoice_pdf
    std::string application_version;     // printed in the footer, e.g. "v5.0"
    app_log::Logger* logger = nullptr;   // null: a leftover temporary file is not logged
    // The entries the user confirmed, in order; set: an invoice of other entries is refused with
    // ENTRIES_CHANGED (time saved from Outlook meanwhile would otherwise change the total).
    std::optional<std::vector<long long>> confirmed_entry_ids;
    std::optional<Decimal> confirmed_total;  // likewise for the total (hours edited meanwhile)
};

struct CreatedInvoice {
    long long id = 0;
    std::string invoice_number;
    std::filesystem::path pdf_path;
};

// The sibling names used while an invoice is created: "x.pdf" -> "x.tmp.pdf", "x.previous.pdf".
std::filesystem::path temporary_pdf_path(const std::filesystem::path& final_path);
std::filesystem::path set_aside_pdf_path(const std::filesystem::path& final_path);

// A temporary PDF ("x.tmp.pdf") left by an attempt that never finished (a crash while writing)
// is removed once the write lock is held, when no invoice records it as its own file: every
// creation writes its temporary file only while it holds that lock, so none can be writing it.
// A file at that name that an invoice owns, or that cannot be removed, refuses the name with
// BlockedPdfNameError naming the file.
//
// Creates the invoice in one IMMEDIATE transaction on `db` (which must have none open), reading
// `clock` once for the number's year and the invoice date. Refused input throws ValidationError
// (rate, letterhead, file name, no eligible entries, amounts out of range); everything else
// (existing files, file-system, PDF and database failures, entries taken meanwhile) throws
// other errors. Any failure before the commit leaves the database and the case folder as they
// were, apart from creating the case folder: no temporary or set-aside file, a replaced PDF
// restored. After the commit nothing is undone.
CreatedInvoice create_invoice_record(SQLite::Database& db, const InvoiceRequest& request, const Clock& clock);

}  // namespace qv::invoicing
