/*
 * Exercises the case and time-entry storage functions against a real SQLite file that each test
 * creates in its own temporary folder. The fixture initialises the schema and offers two helpers:
 * one adds cases through insert_case, and one adds time entries through raw SQL, so an entry can
 * hold stored values the typed functions would never write. The tests cover how typed text is
 * normalised, name uniqueness, list order and search, cascading removal, and how stored hours are
 * read back and judged billable.
 */
#include "records/cases.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "common/database.h"
#include "common/errors.h"
#include "records/schema.h"
#include "support/temp_app_data.h"

using qv::cases::CaseRecord;
using qv::cases::CaseRow;
using qv::testing::TempDir;
namespace cases = qv::cases;

namespace {

class CasesTest : public ::testing::Test {
protected:
    // Every test starts from a freshly initialised schema in an empty database file of its own.
    CasesTest() { qv::schema::initialize_database(*db); }

    // Goes through insert_case, so the name is trimmed and checked for uniqueness exactly as user
    // input would be. The new case's id is returned for later lookups.
    long long add(const std::string& name, std::optional<std::string> docket = std::nullopt,
                  std::optional<std::string> client = std::nullopt) {
        CaseRecord record;
        record.name = name;
        record.docket_number = std::move(docket);
        record.client_name = std::move(client);
        return cases::insert_case(*db, record);
    }

    // The hours expression is pasted into the SQL text rather than bound, so a test can store any
    // SQL value: "1.5" stores a real and "'0.75'" stores text. The type is fixed to 'Email' and
    // the memo is NULL, and the function returns the new row's id.
    long long add_entry(long long case_id, const std::string& date, const std::string& hours_sql,
                        std::optional<long long> invoice_id = std::nullopt) {
        SQLite::Statement insert(*db,
                                 "INSERT INTO time_entries (case_id, type, date, hours, memo, invoice_id) "
                                 "VALUES (?, 'Email', ?, " +
                                     hours_sql + ", NULL, ?)");
        insert.bind(1, static_cast<int64_t>(case_id));
        insert.bind(2, date);
        if (invoice_id) {
            insert.bind(3, static_cast<int64_t>(*invoice_id));
        } else {
            // Binding with no value binds NULL, which leaves the entry uninvoiced.
            insert.bind(3);
        }
        insert.exec();
        return db->getLastInsertRowid();
    }

    // Keeps the names in the order the query returned them, so tests can compare ordering as well
    // as membership.
    std::vector<std::string> names(const std::vector<CaseRow>& rows) {
        std::vector<std::string> result;
        for (const auto& row : rows)
            result.push_back(row.name);
        return result;
    }

    // Declared before db, so the folder exists when the connection opens inside it. Members are
    // destroyed in reverse order, so the connection is closed before the folder is removed.
    TempDir dir;
    std::unique_ptr<SQLite::Database> db = qv::db::open_connection(dir.path() / "pellamon.db");
};

// Short fields lose leading and trailing whitespace, no-break spaces included, and become nullopt
// when nothing is left. Notes keep their inner and outer whitespace exactly.
TEST(NormalizedCaseRecord, TrimsShortTextsAndNullsEmptyOnes) {
    CaseRecord typed;
    typed.name = "  Smith v. Jones \t";
    typed.client_name = "";
    typed.attorney_name = "   ";
    typed.law_firm_name = " Fir & Co ";
    // The literal is split after the escape because "\xA0CV" would otherwise be read as one longer
    // hex escape, since C is a hex digit.
    typed.docket_number =
        "\xC2\xA0"
        "CV-12\xC2\xA0";  // no-break spaces around
    typed.case_start_date = "";
    typed.case_notes = "  line one\n  ";

    CaseRecord stored = cases::normalized_case_record(typed);
    EXPECT_EQ(stored.name, "Smith v. Jones");
    EXPECT_EQ(stored.client_name, std::nullopt);
    EXPECT_EQ(stored.attorney_name, std::nullopt);
    EXPECT_EQ(stored.law_firm_name, "Fir & Co");
    EXPECT_EQ(stored.docket_number, "CV-12");
    EXPECT_EQ(stored.case_start_date, std::nullopt);
    EXPECT_EQ(stored.case_notes, "  line one\n  ");

    // Untrimmed notes still follow the empty rule: an empty string is stored as null.
    typed.case_notes = "";
    EXPECT_EQ(cases::normalized_case_record(typed).case_notes, std::nullopt);
}

// Insert applies the same normalisation. The raw query checks that the blank client and the unset
// law firm are SQL NULL rather than empty text. Only one case exists, so looking up id + 1 finds
// nothing and returns nullopt.
TEST_F(CasesTest, InsertStoresTheNormalisedRecord) {
    CaseRecord typed;
    typed.name = "  Smith v. Jones ";
    typed.client_name = "";
    typed.attorney_name = " A. Lawyer ";
    typed.case_start_date = "2024-02-29";
    typed.case_notes = " notes ";
    const long long id = cases::insert_case(*db, typed);

    auto stored = cases::get_case_record(*db, id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, id);
    EXPECT_EQ(stored->name, "Smith v. Jones");
    EXPECT_EQ(stored->attorney_name, "A. Lawyer");
    EXPECT_EQ(stored->case_start_date, "2024-02-29");
    EXPECT_EQ(stored->case_notes, " notes ");
    SQLite::Statement client(*db,
                             "SELECT client_name IS NULL, law_firm_name IS NULL FROM cases WHERE id = ?");
    client.bind(1, static_cast<int64_t>(id));
    ASSERT_TRUE(client.executeStep());
    EXPECT_EQ(client.getColumn(0).getInt(), 1);
    EXPECT_EQ(client.getColumn(1).getInt(), 1);
    EXPECT_EQ(cases::get_case_record(*db, id + 1), std::nullopt);
}

// Each name is blank once trimmed and is refused with ValidationError and its fixed message, and
// none of the three attempts leaves a row behind.
TEST_F(CasesTest, BlankNameIsRefused) {
    for (const char* name : {"", "   ", "\t\n"}) {
        CaseRecord record;
        record.name = name;
        try {
            cases::insert_case(*db, record);
            ADD_FAILURE() << "accepted '" << name << "'";
        } catch (const qv::ValidationError& e) {
            EXPECT_STREQ(e.what(), "Case Name is required.");
        }
    }
    EXPECT_TRUE(cases::get_case_rows(*db).empty());
}

// Uniqueness is judged on the trimmed name and is case-sensitive: " Alpha " trims to "Alpha" and
// collides, while "alpha" is accepted. A rename onto a taken name throws ConstraintError and
// leaves the row as it was. Updating a case with its own current name counts as no conflict.
TEST_F(CasesTest, NamesAreUniqueWithExactComparison) {
    const long long alpha = add("Alpha");
    EXPECT_THROW(add(" Alpha "), qv::ConstraintError);
    EXPECT_NO_THROW(add("alpha"));
    const long long beta = add("Beta");

    CaseRecord rename;
    rename.name = "Alpha";
    try {
        cases::update_case(*db, beta, rename);
        ADD_FAILURE() << "rename to a taken name accepted";
    } catch (const qv::ConstraintError& e) {
        EXPECT_STREQ(e.what(), "Case already exists.");
    }
    EXPECT_EQ(cases::get_case_record(*db, beta)->name, "Beta");
    rename.name = "Alpha";
    EXPECT_TRUE(cases::update_case(*db, alpha, rename)) << "keeping its own name is no conflict";
}

// A temporary trigger makes every insert into cases abort with a message of its own. The test
// requires that this failure surfaces as a SQLite::Exception.
TEST_F(CasesTest, OtherConstraintFailuresAreNotReportedAsDuplicates) {
    db->exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON cases BEGIN SELECT RAISE(ABORT, 'refused'); END");
    CaseRecord record;
    record.name = "Gamma";
    EXPECT_THROW(cases::insert_case(*db, record), SQLite::Exception);
}

// Names compare by their UTF-8 bytes, which follows code point order. All ASCII capitals
// (0x41–0x5A) come before lowercase letters (0x61–0x7A), so "Zulu" precedes "alpha". "ärger"
// begins with byte 0xC3, so it sorts last.
TEST_F(CasesTest, RowsAreInCodePointOrder) {
    for (const char* name : {"beta", "Alpha", "Zulu", "\xC3\xA4rger", "alpha"})
        add(name);
    EXPECT_EQ(names(cases::get_case_rows(*db)),
              (std::vector<std::string>{"Alpha", "Zulu", "alpha", "beta", "\xC3\xA4rger"}));
}

// A search term is matched as a substring of the name, docket, client, attorney or law firm, and
// ASCII letters match regardless of case. For example, "SMITH" finds Brown only through its client
// "Smithers Ltd". Each expected list is in the same code point order that get_case_rows uses, and
// an empty search lists every case.
TEST_F(CasesTest, SearchMatchesAnyTextFieldIgnoringAsciiCase) {
    add("Smith v. Jones", "CV-2024-001", "Acme Corp");
    add("smith estate", "PR-2023-17");
    add("Brown", "CV-2024-002", "Smithers Ltd");
    add("100% Corp");
    add("1000 Corp");
    add("A_B");
    add("AXB");
    db->exec("UPDATE cases SET attorney_name = 'J. Doe', law_firm_name = 'Doe LLP' WHERE name = 'AXB'");

    struct Case {
        std::string search;
        std::vector<std::string> expected;
    };
    const std::vector<Case> table = {
        {"SMITH", {"Brown", "Smith v. Jones", "smith estate"}},
        {"cv-2024", {"Brown", "Smith v. Jones"}},
        {"acme", {"Smith v. Jones"}},
        {"doe", {"AXB"}},
        {"llp", {"AXB"}},
        {"100%", {"100% Corp", "1000 Corp"}},  // "%" typed acts as a wildcard
        {"a_b", {"AXB", "A_B"}},               // so does "_"
        {"nothing like it", {}},
        {"", {"100% Corp", "1000 Corp", "AXB", "A_B", "Brown", "Smith v. Jones", "smith estate"}},
    };
    for (const auto& c : table) {
        EXPECT_EQ(names(cases::search_case_rows(*db, c.search)), c.expected) << "search '" << c.search << "'";
    }
}

// Update replaces the whole record rather than merging into it. The client and start date, left
// unset in the new record, become null, and the new name is trimmed. An id with no row reports
// false.
TEST_F(CasesTest, UpdateWritesEveryFieldAndReportsMissingCases) {
    CaseRecord record;
    record.name = "Old";
    record.client_name = "Client";
    record.case_start_date = "2020-01-01";
    const long long id = cases::insert_case(*db, record);

    CaseRecord changed;
    changed.name = " New ";
    changed.docket_number = "D-1";
    EXPECT_TRUE(cases::update_case(*db, id, changed));
    auto stored = cases::get_case_record(*db, id);
    EXPECT_EQ(stored->name, "New");
    EXPECT_EQ(stored->client_name, std::nullopt);
    EXPECT_EQ(stored->case_start_date, std::nullopt);
    EXPECT_EQ(stored->docket_number, "D-1");
    EXPECT_FALSE(cases::update_case(*db, id + 100, changed));
}

// The kept case's entry must survive, so only the removed case's entries go. Its communications
// and intake rows stay, but every column pointing at the case becomes NULL. A second removal finds
// nothing and returns false.
TEST_F(CasesTest, RemovingACaseRemovesItsEntriesAndUnlinksItsCaptures) {
    const long long kept = add("Kept");
    const long long gone = add("Gone");
    add_entry(gone, "01-01-2026", "1");
    add_entry(kept, "01-01-2026", "1");
    db->exec("INSERT INTO communications (source, linked_case_id) VALUES ('email', " + std::to_string(gone) +
             ")");
    db->exec("INSERT INTO mobile_intake_queue (source, suggested_case_id, linked_case_id) VALUES ('call', " +
             std::to_string(gone) + ", " + std::to_string(gone) + ")");

    EXPECT_TRUE(cases::remove_case(*db, gone));
    EXPECT_FALSE(cases::remove_case(*db, gone));
    EXPECT_EQ(db->execAndGet("SELECT COUNT(*) FROM time_entries").getInt(), 1);
    EXPECT_EQ(db->execAndGet("SELECT COUNT(*) FROM communications WHERE linked_case_id IS NULL").getInt(), 1);
    EXPECT_EQ(db->execAndGet("SELECT COUNT(*) FROM mobile_intake_queue "
                             "WHERE suggested_case_id IS NULL AND linked_case_id IS NULL")
                  .getInt(),
              1);
}

// The invoice numbers differ on each pass ('INV-0', 'INV-1'). Counting is per case, so a case
// without invoices gives 0.
TEST_F(CasesTest, CountsInvoicesOfOneCase) {
    const long long a = add("A");
    const long long b = add("B");
    for (int n = 0; n < 2; ++n) {
        db->exec(
            "INSERT INTO invoices (invoice_number, case_id, created_date, invoice_heading, pdf_filename, "
            "pdf_path, subtotal, total) VALUES ('INV-" +
            std::to_string(n) + "', " + std::to_string(a) + ", '2026-01-01', 'h', 'f.pdf', '/f.pdf', 1, 1)");
    }
    EXPECT_EQ(cases::count_case_invoices(*db, a), 2);
    EXPECT_EQ(cases::count_case_invoices(*db, b), 0);
}

// Dates are stored as MM-DD-YYYY text. The two entries sharing 01-05-2027 come out in insertion
// order, which shows that ties fall back to the id. The other case's entry is never listed.
TEST_F(CasesTest, EntriesAreOrderedByTheirDateThenId) {
    const long long id = add("A");
    const long long other = add("B");
    const long long january = add_entry(id, "01-05-2027", "1");
    const long long december = add_entry(id, "12-31-2026", "1");
    const long long second_january = add_entry(id, "01-05-2027", "2");
    const long long early_december = add_entry(id, "12-09-2026", "1");
    const long long march = add_entry(id, "03-01-2026", "1");
    add_entry(other, "01-01-2020", "1");

    std::vector<long long> order;
    for (const auto& entry : cases::get_time_entries_for_case(*db, id))
        order.push_back(entry.id);
    // Year, then month, then day: the stored text order would list both Januaries first.
    EXPECT_EQ(order, (std::vector<long long>{march, early_december, december, january, second_january}));
}

// Each hours expression is stored as written, so the column holds reals, integers or text.
// get_time_entry hands back what was stored, and stored_billable_hours decides billability.
// Numeric text such as '0.75' counts, while 'abc' and the empty string give nullopt. The table
// pins the bounds: 0 and 0.004 are refused, and so is 24.01. 23.995 is accepted but comes back
// rounded to 24.0.
TEST_F(CasesTest, StoredHoursAreValidatedAsTheyWereStored) {
    const long long id = add("A");
    struct Case {
        std::string sql;
        std::optional<double> expected;
    };
    const std::vector<Case> table = {
        {"1.5", 1.5},
        {"2", 2.0},
        {"'0.75'", 0.75},
        {"0.004", std::nullopt},
        {"0", std::nullopt},
        {"24.01", std::nullopt},
        {"'abc'", std::nullopt},
        {"''", std::nullopt},
        {"23.995", 24.0},
    };
    for (const auto& c : table) {
        const long long entry_id = add_entry(id, "01-01-2026", c.sql);
        auto entry = cases::get_time_entry(*db, entry_id, id);
        ASSERT_TRUE(entry);
        EXPECT_EQ(cases::stored_billable_hours(entry->hours), c.expected) << c.sql;
    }
}

// An entry is found only when both its id and its case id match, so asking through another case
// returns nullopt. An entry stored with a NULL invoice_id reports itself as not invoiced.
TEST_F(CasesTest, EntriesAreReadOnlyThroughTheirOwnCase) {
    const long long a = add("A");
    const long long b = add("B");
    const long long entry = add_entry(a, "02-03-2026", "1.25");
    EXPECT_EQ(cases::get_time_entry(*db, entry, b), std::nullopt);
    auto read = cases::get_time_entry(*db, entry, a);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->type, "Email");
    EXPECT_EQ(read->date, "02-03-2026");
    EXPECT_EQ(read->memo, std::nullopt);
    EXPECT_FALSE(read->invoiced());
}

// insert_time_entry takes the case id, type, date, hours and memo in that order. The hours are
// stored with SQL type real and the memo is kept untrimmed. Each column the call does not supply
// is left NULL.
TEST_F(CasesTest, HandTypedEntriesAreWrittenAsGiven) {
    const long long id = add("A");
    const long long entry = cases::insert_time_entry(*db, {id, "Meeting", "03-04-2026", 1.25, "  memo  "});
    SQLite::Statement row(*db,
                          "SELECT case_id, type, date, hours, typeof(hours), memo, sender IS NULL, "
                          "outlook_entry_id IS NULL, communication_id IS NULL, invoice_id IS NULL "
                          "FROM time_entries WHERE id = ?");
    row.bind(1, static_cast<int64_t>(entry));
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(row.getColumn(0).getInt64(), id);
    EXPECT_EQ(row.getColumn(1).getString(), "Meeting");
    EXPECT_EQ(row.getColumn(2).getString(), "03-04-2026");
    EXPECT_DOUBLE_EQ(row.getColumn(3).getDouble(), 1.25);
    EXPECT_EQ(row.getColumn(4).getString(), "real");
    EXPECT_EQ(row.getColumn(5).getString(), "  memo  ");
    // Columns 6 to 9 are the four IS NULL checks, for sender, outlook entry id, communication id
    // and invoice id.
    for (int column = 6; column <= 9; ++column)
        EXPECT_EQ(row.getColumn(column).getInt(), 1) << column;

    // An empty memo is written as empty text, not turned into NULL as case notes would be. Once
    // the entry is removed, both a second removal and an update report false.
    EXPECT_TRUE(cases::update_time_entry(*db, entry, "Other", "12-31-2026", 2.0, ""));
    auto updated = cases::get_time_entry(*db, entry, id);
    EXPECT_EQ(updated->type, "Other");
    EXPECT_EQ(updated->date, "12-31-2026");
    EXPECT_EQ(cases::stored_billable_hours(updated->hours), 2.0);
    EXPECT_EQ(updated->memo, "");

    EXPECT_TRUE(cases::remove_time_entry(*db, entry));
    EXPECT_FALSE(cases::remove_time_entry(*db, entry));
    EXPECT_FALSE(cases::update_time_entry(*db, entry, "Other", "12-31-2026", 2.0, ""));
}

}  // namespace
