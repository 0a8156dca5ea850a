#pragma once
// Reading invoices and the time they bill: invoice numbers, a case's invoice history, the entries
// that may be invoiced, the numeric integrity report and the global invoice search. Nothing here
// begins, commits or rolls back; the integrity report and the searches never write.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/decimal.h"
#include "records/workflow_validation.h"

namespace SQLite {
class Database;
}

namespace qv::invoicing {

// The next free number of a calendar year: "INV-" + year + "-" + a sequence of at least four
// digits, one above the greatest sequence of that year by numeric value. Numbers of that year
// whose sequence is not all digits (legacy oddities) are ignored.
std::string next_invoice_number(SQLite::Database& db, int year);

struct InvoiceHistoryRow {
    long long id = 0;
    std::string invoice_number;
    std::string created_date;
    std::string pdf_filename;
    workflow_validation::NumericInput total;  // as stored; validate before showing
    std::string status;
    std::string pdf_path;
};

// The case's invoices, newest first.
std::vector<InvoiceHistoryRow> invoice_history(SQLite::Database& db, long long case_id);

struct UninvoicedEntry {
    long long id = 0;
    std::string date;
    std::string type;
    std::optional<std::string> memo;
    workflow_validation::NumericInput hours;  // as stored
};

// The case's entries without an invoice, by stored date text, then id.
std::vector<UninvoicedEntry> uninvoiced_entries(SQLite::Database& db, long long case_id);

struct EligibleEntry {
    long long id = 0;
    std::string date;
    std::string type;
    std::optional<std::string> memo;
    Decimal hours;  // validated billable hours, two decimals
};

struct EligibleEntries {
    std::vector<EligibleEntry> eligible;
    std::vector<long long> invalid_entry_ids;  // entries whose stored hours fail, same order
};

// Every uninvoiced entry of the case checked as billable hours ("Stored hours").
EligibleEntries eligible_uninvoiced_entries(SQLite::Database& db, long long case_id);

inline constexpr std::size_t MAX_INTEGRITY_IDS = 100;

// Counts and ids only: never amounts, hours or case data.
struct BillingIntegrity {
    long long invalid_hour_count = 0;
    long long invalid_rate_count = 0;
    long long invalid_amount_count = 0;
    std::vector<long long> invalid_time_entry_ids;    // first 100, in reading order
    std::vector<long long> invalid_invoice_item_ids;  // union of the item checks, ascending, first 100
    bool operator==(const BillingIntegrity&) const = default;
};

// Stored hours of time entries and the snapshots of invoice items, for one case or all.
BillingIntegrity billing_numeric_integrity(SQLite::Database& db,
                                           std::optional<long long> case_id = std::nullopt);

// One row of the global invoice history.
struct InvoiceListRow {
    long long id = 0;
    std::string invoice_number;
    std::string created_date;
    long long case_id = 0;
    std::string case_name;
    std::string client_name;
    std::string pdf_filename;
    workflow_validation::NumericInput total;  // as stored
    std::string status;
    std::string pdf_path;
};

// Invoices whose number, case name, client name, PDF file name or status contains `search`
// (ASCII letters in any case; "%" and "_" act as wildcards), newest first.
std::vector<InvoiceListRow> search_invoices(SQLite::Database& db, std::string_view search);

// The stored PDF of an invoice of this case when a regular file is there; nullopt when the
// invoice, its path or the file is missing.
std::optional<std::filesystem::path> archived_invoice_pdf(SQLite::Database& db, long long invoice_id,
                                                          long long case_id);

}  // namespace qv::invoicing
