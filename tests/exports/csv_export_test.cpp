// Spreadsheet exports written to disk and read back with Python's csv module.
#include <gtest/gtest.h>

#include <fstream>

#include "csv_readback.h"
#include "exports/csv_writer.h"
#include "exports/list_exports.h"
#include "invoice_fixture.h"
#include "invoicing/invoice_creation.h"
#include "records/case_billing_ids.h"
#include "records/utbms_codes.h"

namespace fs = std::filesystem;
using namespace qv;
namespace qvt = qv::testing;
using qvt::CsvRows;

namespace {

// Adds CSV helpers to the invoice database fixture. Its db, dir, clock, case_record, add_case,
// add_entry and invoice_root come from qvt::InvoiceDatabaseTest, so every test starts from that
// fixture's database and temporary directory.
class CsvExportTest : public qvt::InvoiceDatabaseTest {
protected:
    // Writes the table's exact bytes, asserts that csv_byte_problems finds nothing, then parses
    // the file with Python's csv module. Each test therefore checks what a real CSV reader sees,
    // not just the writer's own view. With the default name, every call overwrites the same file.
    CsvRows write_and_read(const csv_export::CsvTable& table, const std::string& name = "export.csv") {
        const fs::path file = dir.path() / name;
        // Binary mode keeps the stream from translating line endings, so the CRLF and bare-LF
        // cases reach the file unchanged.
        std::ofstream(file, std::ios::binary) << table.bytes();
        EXPECT_EQ(qvt::csv_byte_problems(table.bytes()), std::vector<std::string>{});
        return qvt::read_csv_with_python(file);
    }

    // Issues an invoice for every uninvoiced entry the case has and returns the new invoice's row
    // id. The rate stays a decimal string, as in the request. Invoice dates come from the
    // fixture's clock.
    long long issue(long long case_id, const std::string& rate) {
        invoicing::InvoiceRequest request;
        request.case_record = case_record(case_id);
        request.hourly_rate = rate;
        request.heading = "Firm";
        request.requested_filename = "Invoice " + std::to_string(case_id);
        request.invoice_root = invoice_root();
        // The stub only writes a "%PDF" marker at the requested path, so no real rendering runs
        // and the test depends only on the database rows.
        request.pdf_generator = [](const fs::path& path, const invoicing::InvoiceDocument&,
                                   const cases::CaseRecord&, const std::vector<invoicing::InvoiceItem>&) {
            std::ofstream(path) << "%PDF";
        };
        return invoicing::create_invoice_record(*db, request, clock).id;
    }

    // duration_sql and case_sql are pasted into the SQL text as raw literals, so a caller can pass
    // "NULL". Only sender, timestamp and memo are bound as parameters. Every row gets source 'sms'
    // and a contact starting with '+', which the export must prefix with an apostrophe.
    long long add_communication(const std::string& timestamp, const std::string& sender,
                                const std::string& memo, const std::string& duration_sql,
                                const std::string& case_sql) {
        SQLite::Statement insert(
            *db,
            "INSERT INTO communications (source, external_id, sender, contact, timestamp, "
            "direction, duration, linked_case_id, memo, billing_status) VALUES ('sms', NULL, ?, "
            "'+1 555 0100', ?, 'incoming', " +
                duration_sql + ", " + case_sql + ", ?, 'unbilled')");
        insert.bind(1, sender);
        insert.bind(2, timestamp);
        insert.bind(3, memo);
        insert.exec();
        return db->getLastInsertRowid();
    }
};

// Each case gives the cell written and the value Python reads back. A cell starting with =, +, -,
// @, tab or CR gains a leading apostrophe, while " =1" and "a=b" pass through unchanged. Quotes,
// commas, newlines and valid UTF-8 survive the round trip.
TEST(CsvWriterTest, FormulaCellsAreNeutralisedAndQuotingFollowsRfc4180) {
    struct Case {
        std::string cell;
        std::string read_back;
    };
    const Case table[] = {
        {"=HYPERLINK(\"http://x\",\"open\")", "'=HYPERLINK(\"http://x\",\"open\")"},
        {"+1 555 0100", "'+1 555 0100"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=cmd", "'\t=cmd"},
        {"\r=cmd", "'\r=cmd"},
        {"a=b", "a=b"},
        {" =1", " =1"},
        {"12.50", "12.50"},
        {"", ""},
        {"quote \" and, comma", "quote \" and, comma"},
        {"two\r\nlines\nthree", "two\r\nlines\nthree"},
        {"Müller & Søn — 日本", "Müller & Søn — 日本"},
        {"broken \xC3 utf-8", "broken \xEF\xBF\xBD utf-8"},
    };
    csv_export::CsvTable csv({"Cell"});
    for (const Case& c : table) {
        csv.add_row({c.cell});
    }
    qvt::TempDir dir;
    const fs::path file = dir.path() / "cells.csv";
    std::ofstream(file, std::ios::binary) << csv.bytes();
    EXPECT_EQ(qvt::csv_byte_problems(csv.bytes()), std::vector<std::string>{});
    const CsvRows rows = qvt::read_csv_with_python(file);
    // One extra row is expected because the header is read back as row 0.
    ASSERT_EQ(rows.size(), std::size(table) + 1);
    EXPECT_EQ(rows[0], std::vector<std::string>{"Cell"});
    for (std::size_t i = 0; i < std::size(table); ++i) {
        EXPECT_EQ(rows[i + 1], std::vector<std::string>{table[i].read_back}) << "row " << i;
    }
    // row_count counts data rows only, so the header is excluded.
    EXPECT_EQ(csv.row_count(), std::size(table));
    // A row whose width differs from the one-column header is rejected.
    EXPECT_THROW(csv.add_row({"a", "b"}), std::invalid_argument);
}

TEST_F(CsvExportTest, TimeEntriesInThePagesOrderWithIsoDatesAndPlainHours) {
    const long long muller = add_case("Müller & Søn GmbH", "Jürgen Müller");
    const long long first = add_entry(muller, "12-31-2026", "1.5", "=HYPERLINK(\"http://evil\",\"x\")");
    // "'abc'" is not a number, so this entry exports an empty Hours cell with Hours Valid set to
    // "No".
    const long long second = add_entry(muller, "01-05-2027", "'abc'", "Entwurf, \"final\"\nzweite Zeile");
    const long long third = add_entry(muller, "02-01-2027", "0.25", "Plain");
    // Only the third entry gets task and activity codes; they show up in the second export.
    utbms::set_time_entry_codes(*db, third, {"L210", "A106"});

    // The page's order, a deleted row's id left in by a stale page, and a row the page filtered out.
    const CsvRows rows = write_and_read(list_exports::time_entries_csv(*db, {second, 9999, first}));
    // Rows follow the id list passed in. Id 9999 has no row and yields nothing, and the third
    // entry is absent because its id was not listed. The memo starting with = is prefixed, and 1.5
    // hours is written as "1.50".
    const CsvRows expected = {
        {"Entry ID", "Case", "Date", "Date (ISO)", "Type", "Hours", "Hours Valid", "Memo", "Invoice Status",
         "Invoice Number", "Task Code", "Activity Code"},
        {std::to_string(second), "Müller & Søn GmbH", "01-05-2027", "2027-01-05", "Phone Call", "", "No",
         "Entwurf, \"final\"\nzweite Zeile", "Uninvoiced", "", "", ""},
        {std::to_string(first), "Müller & Søn GmbH", "12-31-2026", "2026-12-31", "Phone Call", "1.50", "Yes",
         "'=HYPERLINK(\"http://evil\",\"x\")", "Uninvoiced", "", "", ""},
    };
    EXPECT_EQ(rows, expected);

    // The second entry is deleted so the invoice issued next covers only the first and third
    // entries.
    db->exec("DELETE FROM time_entries WHERE id = " + std::to_string(second));
    const long long invoice = issue(muller, "100");
    const CsvRows after = write_and_read(list_exports::time_entries_csv(*db, {first, third}));
    ASSERT_EQ(after.size(), 3u);
    const std::string number =
        db->execAndGet("SELECT invoice_number FROM invoices WHERE id = " + std::to_string(invoice))
            .getString();
    // Once invoiced, the row shows status "Invoiced", the invoice number read from the database,
    // and the stored L210/A106 codes.
    EXPECT_EQ(after[2], (std::vector<std::string>{std::to_string(third), "Müller & Søn GmbH", "02-01-2027",
                                                  "2027-02-01", "Phone Call", "0.25", "Yes", "Plain",
                                                  "Invoiced", number, "L210", "A106"}));
}

TEST_F(CsvExportTest, InvoicesPerInvoiceAndPerItem) {
    const long long nihon = add_case("日本の案件", "株式会社テスト");
    // Sets the client ID to "JP-1" and leaves the matter ID unset.
    case_billing_ids::set_case_billing_ids(*db, nihon, {"JP-1", std::nullopt});
    add_entry(nihon, "03-02-2026", "0.5", "-negative looking memo");
    add_entry(nihon, "03-01-2026", "1.25", "Review");
    const long long first = issue(nihon, "33.33");
    const long long other = add_case("Other");
    add_entry(other, "03-03-2026", "2");
    const long long second = issue(other, "1000");

    const CsvRows per_invoice = write_and_read(
        list_exports::invoices_csv(*db, {second, first}, list_exports::InvoiceRows::PerInvoice));
    ASSERT_EQ(per_invoice.size(), 3u);
    EXPECT_EQ(per_invoice[0], (std::vector<std::string>{"Invoice ID", "Invoice Number", "Date", "Date (ISO)",
                                                        "Case", "Client", "Client ID", "Client Matter ID",
                                                        "Filename", "Total", "Status", "Items"}));
    EXPECT_EQ(per_invoice[1][0], std::to_string(second));
    // The other invoice covers 2 hours at 1000, so its total is 2000.00.
    EXPECT_EQ(per_invoice[1][9], "2000.00");
    EXPECT_EQ(per_invoice[2][3], "2026-03-14");
    EXPECT_EQ(per_invoice[2][4], "日本の案件");
    EXPECT_EQ(per_invoice[2][5], "株式会社テスト");
    EXPECT_EQ(per_invoice[2][6], "JP-1");
    // 1.25 x 33.33 = 41.6625 -> 41.66; 0.5 x 33.33 = 16.665 -> 16.67 (half up)
    EXPECT_EQ(per_invoice[2][9], "58.33");
    // The Items column counts the invoice's two entries.
    EXPECT_EQ(per_invoice[2][11], "2");

    const CsvRows per_item =
        write_and_read(list_exports::invoices_csv(*db, {first, second}, list_exports::InvoiceRows::PerItem));
    // The first invoice has two items and the second has one; with the header that makes four
    // rows.
    ASSERT_EQ(per_item.size(), 4u);
    // Item 1 is the 03-01 entry even though it was added after the 03-02 one, so items are
    // numbered in date order. Here 1.25 hours at 33.33 gives 41.66.
    EXPECT_EQ(per_item[1],
              (std::vector<std::string>{std::to_string(first), per_invoice[2][1], "2026-03-14", "日本の案件",
                                        "株式会社テスト", "1", "03-01-2026", "2026-03-01", "Phone Call",
                                        "1.25", "33.33", "41.66", "Review", "", ""}));
    EXPECT_EQ(per_item[2][5], "2");
    EXPECT_EQ(per_item[2][11], "16.67");
    // The memo starting with - is read back with an apostrophe prefix.
    EXPECT_EQ(per_item[2][12], "'-negative looking memo");
    // Item numbering restarts at 1 for each invoice.
    EXPECT_EQ(per_item[3][5], "1");
    EXPECT_EQ(per_item[3][0], std::to_string(second));
}

TEST_F(CsvExportTest, CommunicationsAndIntakeFromThePhone) {
    const long long case_id = add_case("Søren Ærø");
    const long long sms =
        add_communication("2026-07-17T14:03:09Z", "Zoë", "@SUM(1+1)", "0.5", std::to_string(case_id));
    const long long outlook = add_communication("07-17-2026", "=cmd|' /C calc'!A0", "e-mail", "NULL", "NULL");
    const CsvRows communications = write_and_read(list_exports::communications_csv(*db, {sms, outlook}));
    // The trailing Z becomes +00:00 in the ISO column, and "07-17-2026" becomes the plain ISO
    // date. A NULL duration gives an empty cell, and a NULL case gives "Unlinked". The sender
    // starting with = and the memo starting with @ are both prefixed.
    const CsvRows expected = {
        {"ID", "Date/Time", "Date/Time (ISO)", "Source", "Sender", "Contact", "Linked Case", "Memo",
         "Billing Status", "Direction", "Duration (hours)", "External ID"},
        {std::to_string(sms), "2026-07-17T14:03:09Z", "2026-07-17T14:03:09+00:00", "sms", "Zoë",
         "'+1 555 0100", "Søren Ærø", "'@SUM(1+1)", "Unbilled", "incoming", "0.50", ""},
        {std::to_string(outlook), "07-17-2026", "2026-07-17", "sms", "'=cmd|' /C calc'!A0", "'+1 555 0100",
         "Unlinked", "e-mail", "Unbilled", "incoming", "", ""},
    };
    EXPECT_EQ(communications, expected);

    // The intake row has a missed call with a phone number starting with - and a memo starting
    // with =. It points to the case through suggested_case_id while linked_case_id is NULL.
    db->exec(
        "INSERT INTO mobile_intake_queue (source, external_id, sender, phone_number, timestamp, direction, "
        "duration, title, memo, suggested_case_id, linked_case_id, status) VALUES ('call', 'c-1', 'Åsa', "
        "'-4711', '2026-08-01T09:00:00+02:00', 'missed', 0.75, 'Call', '=HYPERLINK(\"x\")', " +
        std::to_string(case_id) + ", NULL, 'pending')");
    const long long item = db->getLastInsertRowid();
    const CsvRows intake = write_and_read(list_exports::mobile_intake_csv(*db, {item}));
    ASSERT_EQ(intake.size(), 2u);
    // Both timestamp columns keep the +02:00 offset unchanged. The phone number and memo gain the
    // apostrophe prefix. The case name appears once, and the next cell is empty.
    EXPECT_EQ(intake[1],
              (std::vector<std::string>{std::to_string(item), "2026-08-01T09:00:00+02:00",
                                        "2026-08-01T09:00:00+02:00", "Call", "Åsa", "", "'-4711", "missed",
                                        "0.75", "Call", "'=HYPERLINK(\"x\")", "Søren Ærø", "", "pending"}));
}

}  // namespace
