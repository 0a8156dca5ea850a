#pragma once
// The spreadsheet exports of the application's lists. Each takes the ids of the rows a page
// shows, in the page's order, reads those rows and returns the file's table. Dates come twice:
// as the page shows them and in ISO form beside them; hours and money as plain decimals with a
// point. Ids that no longer exist are left out. Nothing here writes.
#include <string>
#include <string_view>
#include <vector>

#include "exports/csv_writer.h"

namespace SQLite {
class Database;
}

namespace qv::list_exports {

csv_export::CsvTable time_entries_csv(SQLite::Database& db, const std::vector<long long>& entry_ids);

// One row per invoice, or one row per invoice item (the invoices' items in their order).
enum class InvoiceRows { PerInvoice, PerItem };
csv_export::CsvTable invoices_csv(SQLite::Database& db, const std::vector<long long>& invoice_ids,
                                  InvoiceRows rows);

csv_export::CsvTable communications_csv(SQLite::Database& db,
                                        const std::vector<long long>& communication_ids);

csv_export::CsvTable mobile_intake_csv(SQLite::Database& db, const std::vector<long long>& item_ids);

// The ISO form of a stored date or date-time: "MM-dd-yyyy" gives "yyyy-MM-dd"; an ISO date stays
// a date; an ISO date-time ("Z" read as +00:00) is written out in full ISO form. Empty when the
// text is none of these.
std::string iso_date_text(std::string_view stored);

}  // namespace qv::list_exports
