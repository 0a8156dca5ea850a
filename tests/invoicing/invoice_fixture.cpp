/*
 * Sets up the invoicing test fixture. Each test gets a fresh database file in a temporary
 * directory with the schema created, a manual clock set to a fixed local morning, and helpers that
 * insert cases and raw time entries. The free functions turn state into values that can be
 * compared. folder_snapshot maps each path under a root to its content. billing_rows flattens the
 * invoice tables and the entries' invoice links into one string. A test can take both before an
 * operation and compare them afterwards to show that nothing changed.
 */
#include "invoice_fixture.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "common/database.h"

namespace fs = std::filesystem;

namespace qv::testing {

// Builds the instant through QDateTime in the machine's local zone, so the result follows the test
// host's time zone and its daylight-saving rules. Only millisecond precision survives the
// conversion through toMSecsSinceEpoch.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute,
                                                 int second) {
    const QDateTime local(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

std::map<std::string, std::string> folder_snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    // A missing root gives an empty map, so a snapshot taken before the folder exists equals one
    // taken after a failed run that never created it.
    if (!fs::exists(root)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Keys are paths relative to root, so snapshots of the same tree compare equal. The
        // std::map keeps them sorted, so comparison does not depend on directory iteration order.
        const std::string relative = fs::relative(entry.path(), root).string();
        // Directories get the marker instead of content, so an empty folder left behind still
        // shows up as a difference.
        files[relative] = entry.is_directory() ? "<dir>" : read_file(entry.path());
    }
    return files;
}

std::string billing_rows(SQLite::Database& db) {
    std::string rows;
    // Each column value is followed by '|' and each row ends with a newline. Rows are ordered by
    // id, so the string is stable for equality checks. Only id and invoice_id are taken from
    // time_entries, so changes to invoice links are caught but changes to other entry columns are
    // not.
    for (const char* sql : {"SELECT * FROM invoices ORDER BY id", "SELECT * FROM invoice_items ORDER BY id",
                            "SELECT id, invoice_id FROM time_entries ORDER BY id"}) {
        SQLite::Statement query(db, sql);
        while (query.executeStep()) {
            for (int i = 0; i < query.getColumnCount(); ++i) {
                // NULL is spelt out so that it differs from an empty text value.
                rows += query.getColumn(i).isNull() ? std::string("NULL") : query.getColumn(i).getString();
                rows += '|';
            }
            rows += '\n';
        }
    }
    return rows;
}

// Members initialise in declaration order (dir, db, clock), so the temporary directory exists
// before the database is opened inside it. On destruction db goes before dir.
InvoiceDatabaseTest::InvoiceDatabaseTest() : clock(local_time(2026, 3, 14, 10)) {
    db = db::open_connection(dir.path() / "pellamon.db");
    schema::initialize_database(*db);
}

long long InvoiceDatabaseTest::add_case(const std::string& name, const std::string& client) {
    cases::CaseRecord record;
    record.name = name;
    record.client_name = client;
    // The remaining fields are fixed, and the docket number is built from the name: a name of "X"
    // gives the docket "D-X".
    record.attorney_name = "A. Attorney";
    record.law_firm_name = "Smith & Partners";
    record.docket_number = "D-" + name;
    return cases::insert_case(*db, record);
}

long long InvoiceDatabaseTest::add_entry(long long case_id, const std::string& date,
                                         const std::string& hours_sql, const std::string& memo) {
    // hours_sql is pasted into the statement rather than bound, so a test can store a real, a text
    // such as '1,5' or NULL exactly as written. The case id, date and memo are bound, and the type
    // is always 'Phone Call'.
    SQLite::Statement insert(
        *db, "INSERT INTO time_entries (case_id, type, date, hours, memo) VALUES (?, 'Phone Call', ?, " +
                 hours_sql + ", ?)");
    insert.bind(1, static_cast<int64_t>(case_id));
    insert.bind(2, date);
    insert.bind(3, memo);
    insert.exec();
    // Returns the new row's id, read from the same connection right after the insert.
    return db->getLastInsertRowid();
}

cases::CaseRecord InvoiceDatabaseTest::case_record(long long case_id) {
    // The lookup result is dereferenced without a check, so this must only be called with an id
    // that exists.
    return *cases::get_case_record(*db, case_id);
}

}  // namespace qv::testing
