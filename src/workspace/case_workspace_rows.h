#pragma once
// What the case workspace shows of one case, read from the database: the rows of its
// communications, time entries and billing tabs. Stored numbers stay as stored here; the tabs
// validate and format them, so a bad value is marked where it is shown instead of hiding the row.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/decimal.h"
#include "records/workflow_validation.h"

namespace SQLite {
class Database;
}

namespace qv::case_workspace_rows {

// The most recent communications the communications tab lists.
inline constexpr int COMMUNICATION_LIMIT = 300;
// The billing warning names at most this many entries.
inline constexpr std::size_t WARNING_ID_LIMIT = 20;

inline constexpr char NEEDS_REVIEW[] = "Needs Review";
inline constexpr char REVIEW_COMPLETE[] = "Complete";

struct CommunicationRow {
    long long id = 0;
    std::optional<std::string> timestamp;
    std::string source;
    std::optional<std::string> direction;
    std::optional<std::string> contact;  // the sender, else the contact
    std::optional<std::string> memo;
    workflow_validation::NumericInput duration;  // as stored
    std::string billing_status;                  // first letter upper-cased; "Unbilled" for none
    std::string review_status;                   // NEEDS_REVIEW or REVIEW_COMPLETE
};

// The case's most recent communications (at most COMMUNICATION_LIMIT), newest first; rows linked
// to any other case are never returned.
std::vector<CommunicationRow> case_communication_rows(SQLite::Database& db, long long case_id);

struct TimeEntryRow {
    long long id = 0;
    std::string date;
    std::string type;
    workflow_validation::NumericInput hours;  // as stored
    std::optional<std::string> memo;
    std::string invoice_status;  // "Uninvoiced" or "Invoiced"
    std::optional<std::string> invoice_number;
    std::optional<long long> invoice_id;
};

// Every entry of the case with its invoice number, by stored date text descending, then id
// descending.
std::vector<TimeEntryRow> case_time_entry_rows(SQLite::Database& db, long long case_id);

struct InvoiceRow {
    long long id = 0;
    std::string invoice_number;
    std::string created_date;
    std::string pdf_filename;
    std::string shown_total;  // "$1,234.50", or INVALID_TOTAL when the stored total fails
    std::string status;
    std::string pdf_path;
};

inline constexpr char INVALID_TOTAL[] = "Invalid total";

struct BillingData {
    std::vector<InvoiceRow> invoices;          // newest first
    Decimal uninvoiced_hours;                  // sum of the uninvoiced entries that pass as billable hours
    std::vector<long long> invalid_entry_ids;  // uninvoiced entries left out of the sum, in date order
    long long invalid_total_count = 0;

    bool has_invalid_values() const { return !invalid_entry_ids.empty() || invalid_total_count > 0; }
};

// The case's invoice history and the hours still to invoice.
BillingData case_billing_data(SQLite::Database& db, long long case_id);

// The text of the "Invalid Stored Billing Value" warning: the first WARNING_ID_LIMIT failing
// entry ids, when any failed.
std::string billing_warning_text(const BillingData& data);
// The log line of the same event: counts only.
std::string billing_warning_log_line(const BillingData& data);

// "12, 15, 19": the first `limit` ids joined by ", ".
std::string join_ids(const std::vector<long long>& ids, std::size_t limit);

// Whether `path` names, once fully resolved, the recorded PDF of an invoice.
bool is_archived_invoice_pdf(SQLite::Database& db, const std::filesystem::path& path);

}  // namespace qv::case_workspace_rows
