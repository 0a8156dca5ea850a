/*
 * Reads invoices and uninvoiced time entries from the SQLite database with prepared statements.
 * Each function runs one query and turns its rows into plain structs. The invoice-row readers
 * share read_invoice_columns, so each of their queries must select the seven invoice columns first
 * and in a fixed order; search_invoices reads its case columns at offsets after them. Stored
 * numbers are carried as NumericInput and are checked only where a caller needs them:
 * eligible_uninvoiced_entries splits entries into valid and invalid, and billing_numeric_integrity
 * counts failures without stopping at the first.
 */
#include "invoicing/invoice_records.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "common/database.h"
#include "common/errors.h"
#include "common/path_text.h"

namespace qv::invoicing {

namespace fs = std::filesystem;
using workflow_validation::stored_numeric_input;

namespace {

// A sequence of digits only, small enough to count on; nullopt for anything else.
std::optional<long long> strict_sequence(std::string_view text) {
    // Empty text is no sequence. More than 18 digits is refused so the accumulation below cannot
    // overflow a long long, whose largest value has 19 digits.
    if (text.empty() || text.size() > 18) {
        return std::nullopt;
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Builds the value digit by digit, e.g. "0042" goes 0, 0, 4, 42; leading zeros are
        // accepted.
        value = value * 10 + (c - '0');
    }
    return value;
}

// Turns the throwing validator into a yes/no answer so the integrity scan can go on past a bad
// value; only ValidationError is caught, so any other exception still propagates.
bool fails_as_billable_hours(const workflow_validation::NumericInput& value, std::string_view label) {
    try {
        workflow_validation::validated_billable_hours_decimal(value, label);
        return false;
    } catch (const ValidationError&) {
        return true;
    }
}

// Same pattern as fails_as_billable_hours, but checked against the currency rules, which are used
// for rate and amount snapshots.
bool fails_as_currency(const workflow_validation::NumericInput& value, std::string_view label) {
    try {
        workflow_validation::validated_currency(value, false, label);
        return false;
    } catch (const ValidationError&) {
        return true;
    }
}

// NULL columns become empty strings, so the plain string fields of the rows need no optional.
std::string text_or_empty(const SQLite::Column& column) {
    return column.isNull() ? std::string() : column.getString();
}

// The invoice columns every invoice row shows, selected first and in this order: id,
// invoice_number, created_date, pdf_filename, total, status, pdf_path.
constexpr int INVOICE_COLUMN_COUNT = 7;

// Fills the fields shared by InvoiceHistoryRow and InvoiceListRow from columns 0 to 6, so it works
// for any row type that has those members.
template <class Row>
void read_invoice_columns(Row& row, const SQLite::Statement& query) {
    row.id = query.getColumn(0).getInt64();
    row.invoice_number = text_or_empty(query.getColumn(1));
    row.created_date = text_or_empty(query.getColumn(2));
    row.pdf_filename = text_or_empty(query.getColumn(3));
    // total is kept as stored, not validated, so a damaged stored value still yields a row.
    row.total = stored_numeric_input(query.getColumn(4));
    row.status = text_or_empty(query.getColumn(5));
    row.pdf_path = text_or_empty(query.getColumn(6));
}

}  // namespace

std::string next_invoice_number(SQLite::Database& db, int year) {
    std::string year_text = std::to_string(year);
    // Years below 1000 are padded to four digits, e.g. 987 becomes "0987", so the prefix always
    // has the form INV-yyyy-.
    if (year_text.size() < 4) {
        year_text.insert(0, 4 - year_text.size(), '0');
    }
    const std::string prefix = "INV-" + year_text + "-";
    // Every number that starts with the prefix, by the unique index: prefix <= n < "INV-yyyy.".
    std::string after_prefix = prefix;
    // In ASCII '.' comes right after '-', so swapping the trailing '-' gives the smallest string
    // greater than every string that starts with the prefix; the half-open range then matches
    // exactly the prefixed numbers.
    after_prefix.back() = '.';
    SQLite::Statement query(
        db, "SELECT invoice_number FROM invoices WHERE invoice_number >= ? AND invoice_number < ?");
    query.bind(1, prefix);
    query.bind(2, after_prefix);
    long long greatest = 0;
    while (query.executeStep()) {
        const std::string number = query.getColumn(0).getString();
        // The tail after the prefix must be all digits: "INV-2024-0012" yields 12, while
        // "INV-2024-12a" or an empty tail is skipped and leaves greatest unchanged.
        if (auto sequence = strict_sequence(std::string_view(number).substr(prefix.size()))) {
            greatest = std::max(greatest, *sequence);
        }
    }
    // With no usable numbers greatest stays 0, so the year starts at "INV-yyyy-0001"; past 9999
    // the sequence simply grows longer, e.g. "10000".
    std::string sequence = std::to_string(greatest + 1);
    if (sequence.size() < 4) {
        sequence.insert(0, 4 - sequence.size(), '0');
    }
    return prefix + sequence;
}

std::vector<InvoiceHistoryRow> invoice_history(SQLite::Database& db, long long case_id) {
    SQLite::Statement query(db,
                            "SELECT id, invoice_number, created_date, pdf_filename, total, status, pdf_path "
                            "FROM invoices WHERE case_id = ? ORDER BY id DESC");
    // The id is cast to std::int64_t so the 64-bit bind overload is chosen.
    query.bind(1, static_cast<std::int64_t>(case_id));
    std::vector<InvoiceHistoryRow> rows;
    while (query.executeStep()) {
        // emplace_back returns the new default row, which is filled in place.
        read_invoice_columns(rows.emplace_back(), query);
    }
    return rows;
}

std::vector<UninvoicedEntry> uninvoiced_entries(SQLite::Database& db, long long case_id) {
    SQLite::Statement query(db,
                            "SELECT id, date, type, memo, hours FROM time_entries "
                            "WHERE case_id = ? AND invoice_id IS NULL ORDER BY date, id");
    query.bind(1, static_cast<std::int64_t>(case_id));
    std::vector<UninvoicedEntry> rows;
    while (query.executeStep()) {
        UninvoicedEntry row;
        row.id = query.getColumn(0).getInt64();
        row.date = text_or_empty(query.getColumn(1));
        row.type = text_or_empty(query.getColumn(2));
        // memo is read into an optional rather than through text_or_empty.
        row.memo = db::optional_text(query.getColumn(3));
        row.hours = stored_numeric_input(query.getColumn(4));
        rows.push_back(std::move(row));
    }
    return rows;
}

EligibleEntries eligible_uninvoiced_entries(SQLite::Database& db, long long case_id) {
    EligibleEntries result;
    // Each entry is validated on its own, so one bad stored value moves only that id to
    // invalid_entry_ids. Both lists keep the query order (date, then id).
    for (UninvoicedEntry& entry : uninvoiced_entries(db, case_id)) {
        try {
            Decimal hours =
                workflow_validation::validated_billable_hours_decimal(entry.hours, "Stored hours");
            result.eligible.push_back(
                {entry.id, std::move(entry.date), std::move(entry.type), std::move(entry.memo), hours});
        } catch (const ValidationError&) {
            result.invalid_entry_ids.push_back(entry.id);
        }
    }
    return result;
}

// Makes two passes, time entries first and then invoice items; hour failures from both tables add
// to the same invalid_hour_count.
BillingIntegrity billing_numeric_integrity(SQLite::Database& db, std::optional<long long> case_id) {
    BillingIntegrity report;
    // With a case, time entries are filtered by their own case_id, while invoice items are
    // filtered through the invoice they belong to.
    SQLite::Statement entries(db, case_id ? "SELECT id, hours FROM time_entries WHERE case_id = ? ORDER BY id"
                                          : "SELECT id, hours FROM time_entries ORDER BY id");
    if (case_id) {
        entries.bind(1, static_cast<std::int64_t>(*case_id));
    }
    while (entries.executeStep()) {
        if (fails_as_billable_hours(stored_numeric_input(entries.getColumn(1)), "Stored hours")) {
            ++report.invalid_hour_count;
            // The counts keep growing past the cap; only the id list stops at MAX_INTEGRITY_IDS,
            // so the report stays small even when many rows fail.
            if (report.invalid_time_entry_ids.size() < MAX_INTEGRITY_IDS) {
                report.invalid_time_entry_ids.push_back(entries.getColumn(0).getInt64());
            }
        }
    }

    SQLite::Statement items(db, case_id
                                    ? "SELECT ii.id, ii.hours, ii.rate_snapshot, ii.amount_snapshot "
                                      "FROM invoice_items ii JOIN invoices i ON i.id = ii.invoice_id "
                                      "WHERE i.case_id = ? ORDER BY ii.id"
                                    : "SELECT id, hours, rate_snapshot, amount_snapshot FROM invoice_items "
                                      "ORDER BY id");
    if (case_id) {
        items.bind(1, static_cast<std::int64_t>(*case_id));
    }
    // An item that fails several checks is counted once per check, but its id enters the set once;
    // the set also keeps the ids ascending.
    std::set<long long> failing_items;
    while (items.executeStep()) {
        const long long id = items.getColumn(0).getInt64();
        bool failed = false;
        if (fails_as_billable_hours(stored_numeric_input(items.getColumn(1)), "Snapshot hours")) {
            ++report.invalid_hour_count;
            failed = true;
        }
        if (fails_as_currency(stored_numeric_input(items.getColumn(2)), "Snapshot rate")) {
            ++report.invalid_rate_count;
            failed = true;
        }
        if (fails_as_currency(stored_numeric_input(items.getColumn(3)), "Snapshot amount")) {
            ++report.invalid_amount_count;
            failed = true;
        }
        if (failed) {
            failing_items.insert(id);
        }
    }
    // Copies only the smallest MAX_INTEGRITY_IDS failing ids.
    for (long long id : failing_items) {
        if (report.invalid_invoice_item_ids.size() == MAX_INTEGRITY_IDS) {
            break;
        }
        report.invalid_invoice_item_ids.push_back(id);
    }
    return report;
}

std::vector<InvoiceListRow> search_invoices(SQLite::Database& db, std::string_view search) {
    SQLite::Statement query(
        db,
        "SELECT i.id, i.invoice_number, i.created_date, i.pdf_filename, i.total, i.status, i.pdf_path, "
        "i.case_id, c.name, c.client_name FROM invoices i LEFT JOIN cases c ON c.id = i.case_id "
        "WHERE i.invoice_number LIKE ?1 OR c.name LIKE ?1 OR c.client_name LIKE ?1 OR i.pdf_filename LIKE ?1 "
        "OR i.status LIKE ?1 ORDER BY i.id DESC");
    // The search text is wrapped in % for a substring match. ?1 appears five times in the query,
    // so this one bind serves every LIKE.
    query.bind(1, "%" + std::string(search) + "%");
    std::vector<InvoiceListRow> rows;
    while (query.executeStep()) {
        InvoiceListRow& row = rows.emplace_back();
        read_invoice_columns(row, query);
        // The case columns follow the seven invoice columns. Because of the LEFT JOIN, an invoice
        // without a matching case reads as case 0 with empty names.
        row.case_id = query.getColumn(INVOICE_COLUMN_COUNT).getInt64();
        row.case_name = text_or_empty(query.getColumn(INVOICE_COLUMN_COUNT + 1));
        row.client_name = text_or_empty(query.getColumn(INVOICE_COLUMN_COUNT + 2));
    }
    return rows;
}

std::optional<fs::path> archived_invoice_pdf(SQLite::Database& db, long long invoice_id, long long case_id) {
    // Matching on both ids means an invoice that belongs to another case is reported as not found.
    SQLite::Statement query(db, "SELECT pdf_path FROM invoices WHERE id = ? AND case_id = ?");
    query.bind(1, static_cast<std::int64_t>(invoice_id));
    query.bind(2, static_cast<std::int64_t>(case_id));
    if (!query.executeStep() || query.getColumn(0).isNull()) {
        return std::nullopt;
    }
    const std::string stored = query.getColumn(0).getString();
    if (stored.empty()) {
        return std::nullopt;
    }
    // Stored paths are UTF-8 text; from_utf8 rebuilds the native path from them, so non-ASCII
    // names survive on every platform.
    fs::path path = path_text::from_utf8(stored);
    std::error_code ec;
    // The error_code overload does not throw. A filesystem error, a missing file or a non-regular
    // file such as a directory all give nullopt.
    if (!fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    return path;
}

}  // namespace qv::invoicing
