/*
 * Turns lists of record ids into CSV tables of time entries, invoices, communications and mobile
 * intake items. Each export builds a CsvTable with its headers and calls add_rows_by_id. It passes
 * a SELECT whose first column is the record id, and a lambda that turns one result row into cells.
 * add_rows_by_id queries the ids in chunks and emits rows in the order the ids were given. Stored
 * numbers are checked again on the way out; a value that fails becomes an empty cell rather than
 * stopping the export. Stored dates also get an ISO column through iso_date_text.
 */
#include "exports/list_exports.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>
#include <optional>
#include <unordered_map>

#include "common/database.h"
#include "common/errors.h"
#include "common/iso8601.h"
#include "records/workflow_validation.h"

namespace qv::list_exports {

namespace {

namespace wv = workflow_validation;

using Cells = std::vector<std::string>;
using RowReader = std::function<Cells(SQLite::Statement&)>;

// Bound parameters per statement: well under SQLite's limit on variables.
constexpr std::size_t IDS_PER_QUERY = 500;

// Runs `select` (whose first column is the row id and which ends in "IN (") for the ids in chunks,
// then adds the rows to the table in the order of `ids`. One pass over the ids and the results.
void add_rows_by_id(SQLite::Database& db, csv_export::CsvTable& table, const std::string& select,
                    const std::string& order_suffix, const std::vector<long long>& ids,
                    const RowReader& read) {
    // Rows are grouped by id because one id can yield several rows, as with invoice items. Within
    // an id, they keep the order the query returned them in.
    std::unordered_map<long long, std::vector<Cells>> found;
    found.reserve(ids.size());
    // With 1200 ids this runs three statements, with 500, 500 and 200 placeholders. An empty list
    // runs no statement and adds no rows.
    for (std::size_t start = 0; start < ids.size(); start += IDS_PER_QUERY) {
        const std::size_t count = std::min(IDS_PER_QUERY, ids.size() - start);
        std::string sql = select;
        for (std::size_t i = 0; i < count; ++i) {
            sql += i == 0 ? "?" : ",?";
        }
        // The suffix follows the closing parenthesis, so it can order rows within a chunk but not
        // across chunks.
        sql += ")" + order_suffix;
        SQLite::Statement query(db, sql);
        for (std::size_t i = 0; i < count; ++i) {
            query.bind(static_cast<int>(i + 1), static_cast<std::int64_t>(ids[start + i]));
        }
        while (query.executeStep()) {
            // The reader is called in result order, so a reader that keeps state, such as
            // per-invoice item numbering, sees rows in the query's order.
            found[query.getColumn(0).getInt64()].push_back(read(query));
        }
    }
    // An id with no matching row, such as a record deleted after the list was shown, is skipped
    // without a row or an error.
    for (const long long id : ids) {
        const auto it = found.find(id);
        if (it == found.end()) {
            continue;
        }
        for (const Cells& cells : it->second) {
            table.add_row(cells);
        }
        // A page that lists a row twice still exports it once.
        found.erase(it);
    }
}

// A NULL text column becomes an empty cell.
std::string text(SQLite::Statement& query, int column) {
    return db::optional_text(query.getColumn(column)).value_or(std::string());
}

// A NULL integer becomes an empty cell, not "0".
std::string integer_text(SQLite::Statement& query, int column) {
    const auto value = db::optional_integer(query.getColumn(column));
    return value ? std::to_string(*value) : std::string();
}

// A value that fails the billable-hours check gives an empty cell instead of aborting the export.
// time_entries_csv turns that emptiness into "No" under "Hours Valid".
std::string hours_text(SQLite::Statement& query, int column) {
    try {
        return wv::validated_billable_hours_decimal(wv::stored_numeric_input(query.getColumn(column)),
                                                    "Stored hours")
            .quantize(-2)
            .to_string();
    } catch (const ValidationError&) {
        return {};
    }
}

// Checked against the bounds "0" and "24" on the hours quantum. When validated_decimal yields no
// value, or the check throws, the cell is empty.
std::string duration_text(SQLite::Statement& query, int column) {
    try {
        const auto value = wv::validated_decimal(wv::stored_numeric_input(query.getColumn(column)), true,
                                                 "Stored duration", "0", "24", wv::HOURS_QUANTUM);
        return value ? value->quantize(-2).to_string() : std::string();
    } catch (const ValidationError&) {
        return {};
    }
}

// The label only feeds the discarded error message; any failure gives an empty cell.
std::string money_text(SQLite::Statement& query, int column, std::string_view label) {
    try {
        return wv::validated_currency(wv::stored_numeric_input(query.getColumn(column)), false, label)
            ->quantize(-2)
            .to_string();
    } catch (const ValidationError&) {
        return {};
    }
}

// Only a lowercase ASCII first letter changes: "billed" becomes "Billed", and everything after it
// is kept as stored.
std::string capitalized(std::string value) {
    if (!value.empty() && value.front() >= 'a' && value.front() <= 'z') {
        value.front() = static_cast<char>(value.front() - 'a' + 'A');
    }
    return value;
}

std::string intake_source_label(const std::string& source) {
    static const std::pair<std::string_view, std::string_view> LABELS[] = {{"sms", "Text"},
                                                                           {"call", "Call"},
                                                                           {"note", "Note"},
                                                                           {"photo", "Photo"},
                                                                           {"voice_note", "Voice Note"}};
    // Lowering ASCII letters first makes the match ignore case, so "SMS" and "sms" both give
    // "Text".
    std::string lowered = source;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (const auto& [key, label] : LABELS) {
        if (key == lowered) {
            return std::string(label);
        }
    }
    // An unknown source is returned as stored, not in its lowered form.
    return source;
}

}  // namespace

std::string iso_date_text(std::string_view stored) {
    // The MM-dd-yyyy shape is recognized by the dash positions alone. Once recognized, text that
    // does not parse gives an empty cell without trying the other forms.
    if (stored.size() == 10 && stored[2] == '-' && stored[5] == '-') {
        // Positions 6 to 9, 0 to 1 and 3 to 4 are joined with dashes into year-month-day, which
        // parse_date then validates.
        const std::string reordered = std::string(stored.substr(6, 4)) + "-" +
                                      std::string(stored.substr(0, 2)) + "-" +
                                      std::string(stored.substr(3, 2));
        if (iso8601::parse_date(reordered)) {
            return reordered;
        }
        return {};
    }
    // An ISO date is parsed and written back out through format_date.
    if (const auto date = iso8601::parse_date(stored)) {
        return iso8601::format_date(*date);
    }
    std::string normalized(stored);
    // Every "Z" is replaced, not just a trailing one, so that parse_datetime sees an explicit zero
    // offset. The search resumes at the replacement, which now starts with "+", so it cannot loop.
    for (std::size_t at = normalized.find('Z'); at != std::string::npos; at = normalized.find('Z', at)) {
        normalized.replace(at, 1, "+00:00");
    }
    if (const auto value = iso8601::parse_datetime(normalized)) {
        return iso8601::format(*value);
    }
    // Text in none of the three forms gives an empty cell.
    return {};
}

csv_export::CsvTable time_entries_csv(SQLite::Database& db, const std::vector<long long>& entry_ids) {
    // Entries whose case row is missing are dropped by the inner join. Uninvoiced entries are kept
    // by the left join on invoices.
    csv_export::CsvTable table({"Entry ID", "Case", "Date", "Date (ISO)", "Type", "Hours", "Hours Valid",
                                "Memo", "Invoice Status", "Invoice Number", "Task Code", "Activity Code"});
    add_rows_by_id(db, table,
                   "SELECT t.id, c.name, t.date, t.type, t.hours, t.memo, t.invoice_id, i.invoice_number, "
                   "t.task_code, t.activity_code FROM time_entries t JOIN cases c ON c.id = t.case_id "
                   "LEFT JOIN invoices i ON i.id = t.invoice_id WHERE t.id IN (",
                   "", entry_ids, [](SQLite::Statement& q) {
                       const std::string date = text(q, 2);
                       const std::string hours = hours_text(q, 4);
                       // The status depends only on t.invoice_id. An entry pointing to an invoice
                       // row that no longer exists still reads "Invoiced", with an empty invoice
                       // number.
                       const bool invoiced = !q.getColumn(6).isNull();
                       return Cells{integer_text(q, 0),
                                    text(q, 1),
                                    date,
                                    iso_date_text(date),
                                    text(q, 3),
                                    hours,
                                    hours.empty() ? "No" : "Yes",
                                    text(q, 5),
                                    invoiced ? "Invoiced" : "Uninvoiced",
                                    text(q, 7),
                                    text(q, 8),
                                    text(q, 9)};
                   });
    return table;
}

csv_export::CsvTable invoices_csv(SQLite::Database& db, const std::vector<long long>& invoice_ids,
                                  InvoiceRows rows) {
    // PerInvoice gives one row per invoice. The other layout gives one row per invoice item,
    // repeating the invoice's columns.
    if (rows == InvoiceRows::PerInvoice) {
        csv_export::CsvTable table({"Invoice ID", "Invoice Number", "Date", "Date (ISO)", "Case", "Client",
                                    "Client ID", "Client Matter ID", "Filename", "Total", "Status", "Items"});
        // The item count comes from a correlated subquery, so an invoice without items still
        // appears, with a count of 0.
        add_rows_by_id(db, table,
                       "SELECT i.id, i.invoice_number, i.created_date, c.name, c.client_name, c.client_id, "
                       "c.client_matter_id, i.pdf_filename, i.total, i.status, "
                       "(SELECT COUNT(*) FROM invoice_items it WHERE it.invoice_id = i.id) "
                       "FROM invoices i JOIN cases c ON c.id = i.case_id WHERE i.id IN (",
                       "", invoice_ids, [](SQLite::Statement& q) {
                           const std::string date = text(q, 2);
                           return Cells{integer_text(q, 0),
                                        text(q, 1),
                                        date,
                                        iso_date_text(date),
                                        text(q, 3),
                                        text(q, 4),
                                        text(q, 5),
                                        text(q, 6),
                                        text(q, 7),
                                        money_text(q, 8, "Invoice total"),
                                        text(q, 9),
                                        integer_text(q, 10)};
                       });
        return table;
    }
    csv_export::CsvTable table({"Invoice ID", "Invoice Number", "Invoice Date (ISO)", "Case", "Client",
                                "Item", "Service Date", "Service Date (ISO)", "Type", "Hours", "Rate",
                                "Amount", "Memo", "Task Code", "Activity Code"});
    // Item numbers count within each invoice, in the items' order.
    std::unordered_map<long long, long long> item_numbers;
    // The inner join on items means an invoice without items produces no rows in this layout.
    // ORDER BY i.id, it.id makes the numbering follow item ids. Since each id lands in exactly one
    // chunk, all of an invoice's items come from one statement.
    add_rows_by_id(db, table,
                   "SELECT i.id, i.invoice_number, i.created_date, c.name, c.client_name, it.service_date, "
                   "it.service_type, it.hours, it.rate_snapshot, it.amount_snapshot, it.memo, it.task_code, "
                   "it.activity_code FROM invoices i JOIN cases c ON c.id = i.case_id "
                   "JOIN invoice_items it ON it.invoice_id = i.id WHERE i.id IN (",
                   " ORDER BY i.id, it.id", invoice_ids, [&item_numbers](SQLite::Statement& q) {
                       // An invoice with three items gets the numbers 1, 2 and 3, whatever its
                       // position in the list.
                       const long long number = ++item_numbers[q.getColumn(0).getInt64()];
                       const std::string service_date = text(q, 5);
                       return Cells{integer_text(q, 0),
                                    text(q, 1),
                                    iso_date_text(text(q, 2)),
                                    text(q, 3),
                                    text(q, 4),
                                    std::to_string(number),
                                    service_date,
                                    iso_date_text(service_date),
                                    text(q, 6),
                                    hours_text(q, 7),
                                    money_text(q, 8, "Snapshot rate"),
                                    money_text(q, 9, "Snapshot amount"),
                                    text(q, 10),
                                    text(q, 11),
                                    text(q, 12)};
                   });
    return table;
}

csv_export::CsvTable communications_csv(SQLite::Database& db,
                                        const std::vector<long long>& communication_ids) {
    csv_export::CsvTable table({"ID", "Date/Time", "Date/Time (ISO)", "Source", "Sender", "Contact",
                                "Linked Case", "Memo", "Billing Status", "Direction", "Duration (hours)",
                                "External ID"});
    // The left join keeps communications that have no linked case.
    add_rows_by_id(
        db, table,
        "SELECT m.id, m.timestamp, m.source, m.sender, m.contact, c.name, m.memo, m.billing_status, "
        "m.direction, m.duration, m.external_id FROM communications m "
        "LEFT JOIN cases c ON c.id = m.linked_case_id WHERE m.id IN (",
        "", communication_ids, [](SQLite::Statement& q) {
            const std::string timestamp = text(q, 1);
            // An empty or NULL status shows as "Unbilled"; any other status is shown with its
            // first letter capitalized.
            const std::string status = text(q, 7);
            // A NULL name, from no linked id or a case row that is gone, shows as "Unlinked". A
            // linked case with an empty name stays empty.
            const std::string case_name = text(q, 5);
            return Cells{integer_text(q, 0),
                         timestamp,
                         iso_date_text(timestamp),
                         text(q, 2),
                         text(q, 3),
                         text(q, 4),
                         q.getColumn(5).isNull() ? "Unlinked" : case_name,
                         text(q, 6),
                         status.empty() ? "Unbilled" : capitalized(status),
                         text(q, 8),
                         duration_text(q, 9),
                         text(q, 10)};
        });
    return table;
}

csv_export::CsvTable mobile_intake_csv(SQLite::Database& db, const std::vector<long long>& item_ids) {
    csv_export::CsvTable table({"ID", "Date/Time", "Date/Time (ISO)", "Type", "Sender", "Contact",
                                "Phone Number", "Direction", "Duration (hours)", "Title", "Memo",
                                "Suggested Case", "Linked Case", "Status"});
    // Two left joins on cases, aliased s and l, supply the suggested and linked case names. Either
    // is empty when that case is absent.
    add_rows_by_id(
        db, table,
        "SELECT q.id, q.timestamp, q.source, q.sender, q.contact, q.phone_number, q.direction, "
        "q.duration, q.title, q.memo, s.name, l.name, q.status FROM mobile_intake_queue q "
        "LEFT JOIN cases s ON s.id = q.suggested_case_id LEFT JOIN cases l ON l.id = q.linked_case_id "
        "WHERE q.id IN (",
        "", item_ids, [](SQLite::Statement& q) {
            // The Type column shows the source through intake_source_label, so known sources read
            // as labels and others as stored.
            const std::string timestamp = text(q, 1);
            return Cells{integer_text(q, 0),
                         timestamp,
                         iso_date_text(timestamp),
                         intake_source_label(text(q, 2)),
                         text(q, 3),
                         text(q, 4),
                         text(q, 5),
                         text(q, 6),
                         duration_text(q, 7),
                         text(q, 8),
                         text(q, 9),
                         text(q, 10),
                         text(q, 11),
                         text(q, 12)};
        });
    return table;
}

}  // namespace qv::list_exports
