/*
 * Checks the records database schema on a fresh file in a temporary directory. A blank file gains
 * every table and named index, and a second run leaves the stored schema text unchanged. A
 * hand-built two-table file is migrated with its rows kept. Foreign keys, uniqueness rules and the
 * missing-table report behave as stated. Every test opens its own connection through the fixture
 * and calls initialize_database, then inspects sqlite_master, column lists or the outcome of raw
 * inserts and deletes.
 */
#include "records/schema.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "common/database.h"
#include "common/errors.h"
#include "support/temp_app_data.h"

namespace fs = std::filesystem;
using qv::testing::TempDir;

namespace {

// Lists only indexes that have stored SQL, so the automatic indexes SQLite makes for UNIQUE and
// PRIMARY KEY constraints (their sql is NULL) are left out.
std::vector<std::string> index_names(SQLite::Database& db) {
    std::vector<std::string> names;
    SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
    while (q.executeStep()) names.push_back(q.getColumn(0).getString());
    return names;
}

// Writes one line per schema object as type|name|sql, with NULL sql written as empty and rows
// sorted, so two dumps are equal exactly when the stored schema text matches.
std::string schema_dump(SQLite::Database& db) {
    std::string dump;
    SQLite::Statement q(db, "SELECT type, name, IFNULL(sql, '') FROM sqlite_master ORDER BY type, name");
    while (q.executeStep()) {
        dump += q.getColumn(0).getString() + "|" + q.getColumn(1).getString() + "|" + q.getColumn(2).getString() + "\n";
    }
    return dump;
}

class SchemaTest : public ::testing::Test {
protected:
    TempDir dir;
    // Members are initialized in declaration order, so dir is created before the connection opens
    // a file inside it.
    std::unique_ptr<SQLite::Database> db = qv::db::open_connection(dir.path() / "pellamon.db");
};

}  // namespace

TEST_F(SchemaTest, EmptyFileGainsEveryTableAndIndex) {
    qv::schema::initialize_database(*db);
    EXPECT_TRUE(qv::schema::validate_required_tables(*db));
    // The expected names are alphabetical to match the ORDER BY in index_names, so creation order
    // does not matter.
    EXPECT_EQ(index_names(*db), (std::vector<std::string>{
                                    "idx_case_timers_one_running",
                                    "idx_communications_billing_status",
                                    "idx_communications_linked_case_id",
                                    "idx_communications_source_external_id",
                                    "idx_communications_timestamp",
                                    "idx_invoices_case_id",
                                    "idx_mobile_intake_identity",
                                    "idx_mobile_intake_source_external_id",
                                    "idx_mobile_intake_status",
                                    "idx_mobile_intake_timestamp",
                                    "idx_time_entries_invoice_id",
                                }));
    EXPECT_EQ(qv::db::table_columns(*db, "time_entries"),
              (std::vector<std::string>{"id", "case_id", "type", "date", "hours", "memo", "sender",
                                        "outlook_entry_id", "communication_id", "invoice_id", "task_code",
                                        "activity_code"}));
    // The eight case columns, then the client's e-billing identifiers.
    EXPECT_EQ(qv::db::table_columns(*db, "cases").size(), 10u);
    // Only the last two invoice_items columns are pinned, so columns before them may change
    // without failing this test.
    const auto items = qv::db::table_columns(*db, "invoice_items");
    EXPECT_EQ(std::vector<std::string>(items.end() - 2, items.end()),
              (std::vector<std::string>{"task_code", "activity_code"}));
}

TEST_F(SchemaTest, RunningTwiceChangesNothing) {
    qv::schema::initialize_database(*db);
    // The dump includes each CREATE statement, so a second run that re-adds a column or rebuilds a
    // table would show up as a difference.
    const std::string first = schema_dump(*db);
    qv::schema::initialize_database(*db);
    EXPECT_EQ(schema_dump(*db), first);
}

TEST_F(SchemaTest, FileOfAnEarlierReleaseIsMigratedWithItsRowsKept) {
    // Builds the earlier layout by hand: cases with only id and name, and time_entries without
    // sender, Outlook, communication, invoice or code columns.
    db->exec("CREATE TABLE cases (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT NULL)");
    db->exec("CREATE TABLE time_entries (id INTEGER PRIMARY KEY AUTOINCREMENT, case_id INTEGER NOT NULL, "
             "type TEXT NOT NULL, date TEXT NOT NULL, hours REAL NOT NULL, memo TEXT)");
    db->exec("INSERT INTO cases (name) VALUES ('Smith v. Jones')");
    db->exec("INSERT INTO time_entries (case_id, type, date, hours, memo) VALUES (1, 'Email', '01-02-2024', 1.5, 'm')");

    qv::schema::initialize_database(*db);

    EXPECT_EQ(qv::db::table_columns(*db, "cases"),
              (std::vector<std::string>{"id", "name", "client_name", "attorney_name", "law_firm_name",
                                        "docket_number", "case_start_date", "case_notes", "client_id",
                                        "client_matter_id"}));
    EXPECT_EQ(qv::db::table_columns(*db, "time_entries"),
              (std::vector<std::string>{"id", "case_id", "type", "date", "hours", "memo", "sender",
                                        "outlook_entry_id", "communication_id", "invoice_id", "task_code",
                                        "activity_code"}));
    // SQLite yields 1 for a true IS NULL, so columns 1, 4 and 5 read 1 when the migration added
    // those columns empty; columns 0, 2 and 3 show the old values survived.
    SQLite::Statement q(*db, "SELECT c.name, c.client_name IS NULL, t.hours, t.memo, t.sender IS NULL, "
                             "t.invoice_id IS NULL FROM time_entries t JOIN cases c ON c.id = t.case_id");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getString(), "Smith v. Jones");
    EXPECT_EQ(q.getColumn(1).getInt(), 1);
    EXPECT_DOUBLE_EQ(q.getColumn(2).getDouble(), 1.5);
    EXPECT_EQ(q.getColumn(3).getString(), "m");
    EXPECT_EQ(q.getColumn(4).getInt(), 1);
    EXPECT_EQ(q.getColumn(5).getInt(), 1);

    // A column added by migration carries no uniqueness: old files may share an Outlook id.
    db->exec("INSERT INTO time_entries (case_id, type, date, hours, outlook_entry_id) VALUES (1, 'Email', '01-02-2024', 1, 'X')");
    // The repeat insert must succeed here, whereas ConstraintsOfAFreshFile shows the same pair of
    // inserts throwing on a freshly created file.
    EXPECT_NO_THROW(db->exec(
        "INSERT INTO time_entries (case_id, type, date, hours, outlook_entry_id) VALUES (1, 'Email', '01-02-2024', 1, 'X')"));
}

TEST_F(SchemaTest, ConstraintsOfAFreshFile) {
    qv::schema::initialize_database(*db);
    db->exec("INSERT INTO cases (name) VALUES ('A')");
    db->exec("INSERT INTO time_entries (case_id, type, date, hours, outlook_entry_id) VALUES (1, 'Email', '01-02-2024', 1, 'X')");
    // A repeated outlook_entry_id is refused on a fresh file.
    EXPECT_THROW(db->exec("INSERT INTO time_entries (case_id, type, date, hours, outlook_entry_id) "
                          "VALUES (1, 'Email', '01-02-2024', 1, 'X')"),
                 SQLite::Exception);

    db->exec("INSERT INTO communications (source) VALUES ('sms')");
    // Rows with only a source may repeat, while a repeated source and external_id pair is refused
    // just below.
    EXPECT_NO_THROW(db->exec("INSERT INTO communications (source) VALUES ('sms')"));
    db->exec("INSERT INTO communications (source, external_id) VALUES ('sms', 'e1')");
    EXPECT_THROW(db->exec("INSERT INTO communications (source, external_id) VALUES ('sms', 'e1')"),
                 SQLite::Exception);
    // Case 99 does not exist, so the foreign key refuses the entry.
    EXPECT_THROW(db->exec("INSERT INTO time_entries (case_id, type, date, hours) VALUES (99, 'Email', 'd', 1)"),
                 SQLite::Exception);
}

TEST_F(SchemaTest, DeletingACaseCascadesOrIsRefused) {
    qv::schema::initialize_database(*db);
    db->exec("INSERT INTO cases (name) VALUES ('Plain'), ('Invoiced')");
    db->exec("INSERT INTO time_entries (case_id, type, date, hours) VALUES (1, 'Email', 'd', 1)");
    db->exec("INSERT INTO communications (source, linked_case_id) VALUES ('email', 1)");
    db->exec("INSERT INTO mobile_intake_queue (source, suggested_case_id, linked_case_id) VALUES ('sms', 1, 1)");
    db->exec("INSERT INTO invoices (invoice_number, case_id, created_date, invoice_heading, pdf_filename, pdf_path, "
             "subtotal, total) VALUES ('INV-1', 2, 'd', 'h', 'f', 'p', 1, 1)");

    // Case 1's time entry is removed with it, while its communication and intake rows remain with
    // their case links set to NULL, giving counts of 0, 1 and 1.
    db->exec("DELETE FROM cases WHERE id = 1");
    EXPECT_EQ(db->execAndGet("SELECT COUNT(*) FROM time_entries").getInt(), 0);
    EXPECT_EQ(db->execAndGet("SELECT COUNT(*) FROM communications WHERE linked_case_id IS NULL").getInt(), 1);
    EXPECT_EQ(db->execAndGet("SELECT COUNT(*) FROM mobile_intake_queue WHERE suggested_case_id IS NULL "
                             "AND linked_case_id IS NULL").getInt(), 1);
    try {
        // Case 2 has an invoice, so the delete must fail with an exception that
        // is_constraint_violation recognizes.
        db->exec("DELETE FROM cases WHERE id = 2");
        FAIL() << "a case with an invoice was deleted";
    } catch (const SQLite::Exception& e) {
        EXPECT_TRUE(qv::db::is_constraint_violation(e));
    }
}

TEST_F(SchemaTest, MissingTablesAreReportedSortedByName) {
    qv::schema::initialize_database(*db);
    // mobile_sync_nonces is dropped before invoice_items, yet the message lists invoice_items
    // first, so the report is sorted by name rather than by order of loss.
    db->exec("DROP TABLE mobile_sync_nonces");
    db->exec("DROP TABLE invoice_items");
    try {
        qv::schema::validate_required_tables(*db);
        FAIL();
    } catch (const qv::DatabaseError& e) {
        EXPECT_STREQ(e.what(), "Required database tables are missing: invoice_items, mobile_sync_nonces");
    }
}
