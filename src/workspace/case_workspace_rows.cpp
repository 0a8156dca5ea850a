/*
 * Reads what the case workspace tabs show for one case: communications through the communications
 * framework, time entries with their invoice numbers by direct SQL, and invoices and uninvoiced
 * hours through the invoicing records. Only billing values are validated here. Each failing
 * invoice total is counted and each failing entry id kept in BillingData, instead of the load
 * failing. The warning text and the log line are both built from that BillingData.
 * is_archived_invoice_pdf lets the invoice flow refuse a file name already recorded on an invoice.
 */
#include "workspace/case_workspace_rows.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cctype>

#include "common/database.h"
#include "common/errors.h"
#include "common/path_text.h"
#include "communications/communication_framework.h"
#include "invoicing/invoice_records.h"
#include "invoicing/money_format.h"

namespace qv::case_workspace_rows {

namespace fs = std::filesystem;
using workflow_validation::stored_numeric_input;

namespace {

// True only for a present, non-empty string, so an empty sender counts as none.
bool has_text(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// Upper-cases the first byte only, e.g. "unbilled" becomes "Unbilled". The unsigned char cast
// keeps bytes above 127 valid for toupper.
std::string capitalized(std::string text) {
    if (!text.empty()) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace

// The framework is asked for at most COMMUNICATION_LIMIT rows of this case. Any listed row whose
// linked_case_id still differs is dropped.
std::vector<CommunicationRow> case_communication_rows(SQLite::Database& db, long long case_id) {
    communication_framework::CommunicationListQuery query;
    query.limit = COMMUNICATION_LIMIT;
    query.linked_case_id = case_id;
    std::vector<CommunicationRow> rows;
    for (auto& listed : communication_framework::list_communications(db, query)) {
        if (listed.linked_case_id != case_id) {
            continue;
        }
        CommunicationRow row;
        row.id = listed.id;
        row.timestamp = std::move(listed.timestamp);
        row.source = std::move(listed.source);
        row.direction = std::move(listed.direction);
        // The sender wins when it has text; otherwise the contact is taken, even when it too is
        // empty or absent.
        row.contact = has_text(listed.sender) ? std::move(listed.sender) : std::move(listed.contact);
        row.memo = std::move(listed.memo);
        row.duration = std::move(listed.duration);
        row.billing_status = listed.billing_status ? capitalized(*listed.billing_status) : "Unbilled";
        // An optional compared with a string is false when it holds nothing. So only a stored
        // status equal to lowercase "unbilled" gives NEEDS_REVIEW; "Unbilled" or no status gives
        // REVIEW_COMPLETE.
        row.review_status = listed.billing_status == "unbilled" ? NEEDS_REVIEW : REVIEW_COMPLETE;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<TimeEntryRow> case_time_entry_rows(SQLite::Database& db, long long case_id) {
    // The LEFT JOIN keeps entries without an invoice, with a NULL invoice_number. Dates sort as
    // stored text.
    SQLite::Statement query(db,
                            "SELECT t.id, t.date, t.type, t.hours, t.memo, t.invoice_id, i.invoice_number "
                            "FROM time_entries t LEFT JOIN invoices i ON i.id = t.invoice_id "
                            "WHERE t.case_id = ? ORDER BY t.date DESC, t.id DESC");
    query.bind(1, static_cast<int64_t>(case_id));
    std::vector<TimeEntryRow> rows;
    while (query.executeStep()) {
        TimeEntryRow row;
        row.id = query.getColumn(0).getInt64();
        row.date = db::optional_text(query.getColumn(1)).value_or("");
        row.type = db::optional_text(query.getColumn(2)).value_or("");
        row.hours = stored_numeric_input(query.getColumn(3));
        row.memo = db::optional_text(query.getColumn(4));
        row.invoice_id = db::optional_integer(query.getColumn(5));
        row.invoice_status = row.invoice_id ? "Invoiced" : "Uninvoiced";
        row.invoice_number = db::optional_text(query.getColumn(6));
        rows.push_back(std::move(row));
    }
    return rows;
}

BillingData case_billing_data(SQLite::Database& db, long long case_id) {
    BillingData data;
    // A total that fails validation keeps its invoice row: the row shows INVALID_TOTAL and the
    // count grows.
    for (auto& invoice : invoicing::invoice_history(db, case_id)) {
        InvoiceRow row;
        row.id = invoice.id;
        row.invoice_number = std::move(invoice.invoice_number);
        row.created_date = std::move(invoice.created_date);
        row.pdf_filename = std::move(invoice.pdf_filename);
        try {
            row.shown_total = money_format::format_money(
                *workflow_validation::validated_currency(invoice.total, false, "Invoice total"));
        } catch (const ValidationError&) {
            row.shown_total = INVALID_TOTAL;
            ++data.invalid_total_count;
        }
        row.status = std::move(invoice.status);
        row.pdf_path = std::move(invoice.pdf_path);
        data.invoices.push_back(std::move(row));
    }
    // Only entries that pass as billable hours are summed. For example, stored hours of 1.5, 2.25
    // and an invalid value give 3.75, and the third entry's id goes to invalid_entry_ids.
    for (const auto& entry : invoicing::uninvoiced_entries(db, case_id)) {
        try {
            data.uninvoiced_hours +=
                workflow_validation::validated_billable_hours_decimal(entry.hours, "Stored hours");
        } catch (const ValidationError&) {
            data.invalid_entry_ids.push_back(entry.id);
        }
    }
    return data;
}

// Stops at whichever comes first, the end of the list or `limit`. For example, {12, 15, 19} with a
// limit of 2 gives "12, 15"; a limit of 0 gives "".
std::string join_ids(const std::vector<long long>& ids, std::size_t limit) {
    std::string text;
    for (std::size_t i = 0; i < ids.size() && i < limit; ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += std::to_string(ids[i]);
    }
    return text;
}

// The base sentence is always present; only failed entries add ids, and invalid totals add none.
std::string billing_warning_text(const BillingData& data) {
    std::string text =
        "One or more stored billing values are invalid and were excluded. Valid entries and archived "
        "invoices "
        "remain available.";
    if (!data.invalid_entry_ids.empty()) {
        text +=
            " Time entry IDs needing correction: " + join_ids(data.invalid_entry_ids, WARNING_ID_LIMIT) + ".";
    }
    return text;
}

std::string billing_warning_log_line(const BillingData& data) {
    return "Billing validation operation=BILLING_LOAD class=ValueError invalid_time_entry_count=" +
           std::to_string(data.invalid_entry_ids.size()) +
           " invalid_invoice_total_count=" + std::to_string(data.invalid_total_count);
}

// A `path` that cannot be resolved gives false. Every invoice's stored path, from any case, then
// matches either as the same existing file or as the same resolved path. An error on one stored
// path only makes that comparison false.
bool is_archived_invoice_pdf(SQLite::Database& db, const fs::path& path) {
    std::error_code ec;
    const fs::path wanted = fs::weakly_canonical(path, ec);
    if (ec) {
        return false;
    }
    SQLite::Statement query(db,
                            "SELECT pdf_path FROM invoices WHERE pdf_path IS NOT NULL AND pdf_path <> ''");
    while (query.executeStep()) {
        const fs::path stored = path_text::from_utf8(query.getColumn(0).getString());
        std::error_code stored_ec;
        if (fs::equivalent(stored, wanted, stored_ec) || fs::weakly_canonical(stored, stored_ec) == wanted) {
            return true;
        }
    }
    return false;
}

}  // namespace qv::case_workspace_rows
