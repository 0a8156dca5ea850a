/*
 * Tests the invoicing helpers that turn stored values into text and records: money and hour
 * formatting, PDF file name cleaning, printed dates, yearly invoice numbering, which time entries
 * can be billed, numeric integrity reports, the global invoice search and the lookup of archived
 * PDFs. The helpers that need no database run as plain TESTs. The database ones run under
 * InvoiceRecordsTest, whose inserts paste raw SQL so that a row can hold a value the application
 * would refuse, such as a text total or hours written with a comma.
 */
#include "invoicing/invoice_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "common/path_text.h"
#include "invoice_fixture.h"
#include "invoicing/invoice_dates.h"
#include "invoicing/money_format.h"
#include "invoicing/pdf_filename.h"
#include "support/temp_app_data.h"

using namespace qv::invoicing;
using qv::Decimal;
using qv::testing::InvoiceDatabaseTest;
using qv::testing::write_file;
namespace fs = std::filesystem;

namespace {

class InvoiceRecordsTest : public InvoiceDatabaseTest {
protected:
    // total_sql is pasted into the statement as a SQL literal, not bound, so "10.0" stores a
    // number and "'oops'" stores text; the same literal fills subtotal and total. The number and
    // file name are bound, and the new row id is returned.
    long long add_invoice(long long case_id, const std::string& number, const std::string& total_sql = "10.0",
                          const std::string& file = "invoice.pdf") {
        SQLite::Statement insert(
            *db,
            "INSERT INTO invoices (invoice_number, case_id, created_date, invoice_heading, "
            "pdf_filename, pdf_path, subtotal, total) VALUES (?, ?, '2026-01-02', 'Heading', "
            "?, ?, " +
                total_sql + ", " + total_sql + ")");
        insert.bind(1, number);
        insert.bind(2, static_cast<int64_t>(case_id));
        insert.bind(3, file);
        // pdf_path is the file name under the fixture's directory, so a test can later create or
        // remove that exact file to decide whether the archived PDF exists.
        insert.bind(4, (dir.path() / file).string());
        insert.exec();
        return db->getLastInsertRowid();
    }

    // Hours, rate and amount are pasted in as literals, so "'x'" stores text and "-1" stores a
    // negative number for the integrity report to find.
    long long add_item(long long invoice_id, long long entry_id, const std::string& hours,
                       const std::string& rate, const std::string& amount) {
        db->exec(
            "INSERT INTO invoice_items (invoice_id, time_entry_id, service_date, service_type, hours, "
            "rate_snapshot, amount_snapshot) VALUES (" +
            std::to_string(invoice_id) + ", " + std::to_string(entry_id) + ", '01-01-2026', 'Email', " +
            hours + ", " + rate + ", " + amount + ")");
        return db->getLastInsertRowid();
    }
};

}  // namespace

// Amounts round half up to the cent: "16.665" gives "$16.67", and "999.995" carries into a new
// thousands group as "$1,000.00".
TEST(MoneyFormat, WritesExactDollarsWithThousandsSeparators) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0", "$0.00"},       {"1234.5", "$1,234.50"}, {"999.995", "$1,000.00"},
        {"100", "$100.00"},   {"1000", "$1,000.00"},   {"1000000000", "$1,000,000,000.00"},
        {"16.665", "$16.67"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(qv::money_format::format_money(Decimal::from_text(value)), text) << value;
    }
    // Hours keep two decimals with no sign or separator, so "0.5" becomes "0.50".
    EXPECT_EQ(qv::money_format::format_hours(Decimal::from_text("0.5")), "0.50");
    EXPECT_EQ(qv::money_format::format_hours(Decimal::from_text("24")), "24.00");
}

// File systems count a name's encoded units: 255 bytes of UTF-8 here, 255 UTF-16 units on
// Windows. A name is cut at a whole character so that it and ".previous.pdf" beside it fit.
TEST(PdfFilename, CutsLongNamesByTheirEncodedLength) {
    const auto repeat = [](const std::string& character, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) {
            text += character;
        }
        return text;
    };
    const std::string emoji = "\xF0\x9F\x98\x80";  // 4 UTF-8 bytes, 2 UTF-16 units
    const std::string e_acute = "\xC3\xA9";        // 2 UTF-8 bytes, 1 UTF-16 unit
    const std::string han = "\xE4\xB8\xAD";        // 3 UTF-8 bytes, 1 UTF-16 unit
    // The stem may use 255 minus the 13 units of ".previous.pdf", 242 units. So e_acute in UTF-8
    // gives 242 / 2 = 121 characters and han gives 242 / 3 = 80. But 150 e_acute in UTF-16 and 200
    // plain letters both stop at 150, so a cap of 150 characters also applies, whatever the
    // encoding.
    const struct {
        std::string typed;
        NameEncoding encoding;
        std::string expected_stem;
    } cases[] = {
        // (255 - 13) / 4 = 60 emoji in UTF-8; (255 - 13) / 2 = 121 in UTF-16.
        {repeat(emoji, 150), NameEncoding::Utf8, repeat(emoji, 60)},
        {repeat(emoji, 150), NameEncoding::Utf16, repeat(emoji, 121)},
        {repeat(e_acute, 150), NameEncoding::Utf8, repeat(e_acute, 121)},
        {repeat(e_acute, 150), NameEncoding::Utf16, repeat(e_acute, 150)},
        {repeat(han, 150), NameEncoding::Utf8, repeat(han, 80)},
        // A character that would straddle the limit goes whole: 240 bytes, then a 4-byte emoji.
        {repeat(e_acute, 120) + emoji + "z", NameEncoding::Utf8, repeat(e_acute, 120)},
        {std::string(200, 'n'), NameEncoding::Utf16, std::string(150, 'n')},
    };
    // Sanitising a result a second time must return it unchanged, so a stem already within both
    // limits is never cut again.
    for (const auto& c : cases) {
        const std::string once = sanitize_pdf_filename(c.typed, c.encoding);
        EXPECT_EQ(once, c.expected_stem + ".pdf");
        EXPECT_EQ(sanitize_pdf_filename(once, c.encoding), once) << "not idempotent";
    }
    // The native rule writes names that the file system takes, with the longest sibling too.
    const qv::testing::TempDir dir;
    const std::string name = sanitize_pdf_filename(repeat(emoji, 150));
    // Dropping the 4 bytes of ".pdf" and adding the 13-byte suffix gives the longest sibling name,
    // which is then written through its UTF-8 text.
    const std::string sibling = name.substr(0, name.size() - 4) + ".previous.pdf";
    write_file(dir.path() / qv::path_text::from_utf8(sibling), "x");
    EXPECT_TRUE(fs::exists(dir.path() / qv::path_text::from_utf8(sibling)));
}

// Month-first dates such as "03-04-2026" become "2026-03-04", and year-first dates pass through. A
// text that is not a real calendar date, such as 02-29-2025, month 13, unpadded parts, an empty
// string or a letter in a field, comes back as stored. 02-29-2024 converts because 2024 is a leap
// year.
TEST(PrintedDate, WritesStoredDatesInOneUnambiguousForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"03-04-2026", "2026-03-04"}, {"2026-12-15", "2026-12-15"}, {"02-29-2024", "2024-02-29"},
        {"02-29-2025", "02-29-2025"},  // no such day: shown as stored
        {"13-01-2026", "13-01-2026"}, {"3-4-2026", "3-4-2026"},     {"", ""},
        {"2026-1a-01", "2026-1a-01"},
    };
    for (const auto& [stored, printed] : cases) {
        EXPECT_EQ(printed_date(stored), printed) << stored;
    }
}

// Outer spaces go, and inner runs of spaces, non-breaking ones included, become one. A ".PDF"
// ending is written ".pdf". Each pair of dots becomes "_", so "x....y" gives "x__y". Characters
// such as < > | * and the slashes, control characters and an invalid UTF-8 byte each become "_".
// Leading and trailing dots and spaces go, so ".pdf" alone leaves the stem "pdf".
TEST(PdfFilename, SanitisesWhatTheUserTyped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Smith  Invoice.PDF ", "Smith Invoice.pdf"},
        {"a..b", "a_b.pdf"},
        {"CON:?", "CON__.pdf"},
        {"x....y", "x__y.pdf"},
        {"<a>|\"b\"*/\\", "_a___b____.pdf"},
        {"tab\there\nnext", "tab_here_next.pdf"},
        {".hidden.", "hidden.pdf"},
        {"report.pdf.pdf", "report.pdf.pdf"},
        {"name .pdf", "name.pdf"},
        {"Ärzte\xC2\xA0\xC2\xA0Rechnung", "Ärzte Rechnung.pdf"},
        {std::string(200, 'n'), std::string(150, 'n') + ".pdf"},
        {std::string(149, 'n') + ". z", std::string(149, 'n') + ".pdf"},
        {"bad\xFF"
         "byte",
         "bad_byte.pdf"},
        {".pdf", "pdf.pdf"},
        {" . .PDF", "PDF.pdf"},
        {"....pdf", "pdf.pdf"},
    };
    // Worked cut: 149 letters plus ". z" is cut to 150 characters, leaving 149 letters and a dot.
    // The trailing dot then goes, so the stem is just the 149 letters.
    for (const auto& [typed, expected] : cases) {
        const std::string once = sanitize_pdf_filename(typed);
        EXPECT_EQ(once, expected) << typed;
        EXPECT_EQ(sanitize_pdf_filename(once), once) << "not idempotent for " << typed;
    }
    // Text made only of spaces and dots is refused with this exact ValidationError message instead
    // of being turned into a name.
    for (const std::string refused : {"", " \t ", "...", ". . ."}) {
        try {
            sanitize_pdf_filename(refused);
            ADD_FAILURE() << "accepted '" << refused << "'";
        } catch (const qv::ValidationError& e) {
            EXPECT_EQ(std::string(e.what()), "Enter a valid PDF filename.");
        }
    }
}

// The next number is one past the largest numeric sequence among that year's numbers, padded to
// four digits. So 0009 leads to 0010, 9999 leads to 10000, and a year with no numbers starts at
// 0001.
TEST_F(InvoiceRecordsTest, NumbersByNumericSequencePerYear) {
    const long long case_id = add_case("Numbering");
    EXPECT_EQ(next_invoice_number(*db, 2026), "INV-2026-0001");
    add_invoice(case_id, "INV-2025-0041");
    EXPECT_EQ(next_invoice_number(*db, 2026), "INV-2026-0001");
    add_invoice(case_id, "INV-2026-0009");
    EXPECT_EQ(next_invoice_number(*db, 2026), "INV-2026-0010");
    add_invoice(case_id, "INV-2026-9999");
    EXPECT_EQ(next_invoice_number(*db, 2026), "INV-2026-10000");
    add_invoice(case_id, "INV-2026-10000");
    // By text order "INV-2026-9999" sorts last; the sequence's value decides.
    EXPECT_EQ(next_invoice_number(*db, 2026), "INV-2026-10001");
    // Odd legacy numbers of the year are ignored; other years and other prefixes do not count.
    add_invoice(case_id, "INV-2026-ZZZZ");
    add_invoice(case_id, "INV-2026-12345a");
    add_invoice(case_id, "inv-2026-50000");
    add_invoice(case_id, "INV-2027-70000");
    EXPECT_EQ(next_invoice_number(*db, 2026), "INV-2026-10001");
    EXPECT_EQ(next_invoice_number(*db, 2028), "INV-2028-0001");
}

// uninvoiced_entries lists every entry of the case that is not yet on an invoice, whatever its
// hours, in service-date order with same-day entries in insertion order.
// eligible_uninvoiced_entries keeps that order but splits off the ids of entries whose hours
// cannot be billed.
TEST_F(InvoiceRecordsTest, SeparatesEligibleEntriesFromInvalidStoredHours) {
    const long long case_id = add_case("Eligible");
    const long long other = add_case("Other");
    const long long later = add_entry(case_id, "02-01-2026", "1.5");
    // Text hours with a comma are read with a decimal point, so "1,5" is billed as 1.50.
    const long long comma = add_entry(case_id, "01-15-2026", "'1,5'");
    const long long text = add_entry(case_id, "01-15-2026", "'abc'");
    const long long zero = add_entry(case_id, "01-20-2026", "0");
    // 24.01 is refused, but 23.995 below rounds to 24.00 and is kept. So hours are rounded to two
    // places before the check that they lie above zero and at most 24.
    const long long big = add_entry(case_id, "01-21-2026", "24.01");
    const long long rounded = add_entry(case_id, "01-22-2026", "23.995");
    // x'31' is a SQL blob literal, and a blob is refused as hours.
    const long long blob = add_entry(case_id, "01-23-2026", "x'31'");
    add_entry(other, "01-01-2026", "2");
    const long long invoice = add_invoice(case_id, "INV-2026-0001");
    const long long invoiced = add_entry(case_id, "01-01-2026", "1");
    // Setting invoice_id puts this entry on an invoice, so neither list includes it.
    db->exec("UPDATE time_entries SET invoice_id = " + std::to_string(invoice) +
             " WHERE id = " + std::to_string(invoiced));

    const auto listed = uninvoiced_entries(*db, case_id);
    std::vector<long long> ids;
    for (const auto& e : listed)
        ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<long long>{comma, text, zero, big, rounded, blob, later}));

    const EligibleEntries entries = eligible_uninvoiced_entries(*db, case_id);
    ASSERT_EQ(entries.eligible.size(), 3u);
    EXPECT_EQ(entries.eligible[0].id, comma);
    EXPECT_EQ(entries.eligible[0].hours.to_string(), "1.50");
    EXPECT_EQ(entries.eligible[1].id, rounded);
    EXPECT_EQ(entries.eligible[1].hours.to_string(), "24.00");
    EXPECT_EQ(entries.eligible[2].id, later);
    EXPECT_EQ(entries.invalid_entry_ids, (std::vector<long long>{text, zero, big, blob}));
}

// billing_numeric_integrity checks hours on time entries and hours, rate and amount on invoice
// items, for all cases or for one. It reports counts of bad values and ids of the rows that hold
// them. The billing_rows comparison shows it changes nothing.
TEST_F(InvoiceRecordsTest, ReportsNumericIntegrityAsCountsAndIds) {
    EXPECT_EQ(billing_numeric_integrity(*db), BillingIntegrity{});
    const long long first = add_case("First");
    const long long second = add_case("Second");
    const long long bad_entry = add_entry(first, "01-01-2026", "'abc'");
    add_entry(first, "01-02-2026", "2");
    const long long other_bad = add_entry(second, "01-01-2026", "0");
    const long long ok_entry = add_entry(second, "01-03-2026", "1");
    const long long invoice = add_invoice(second, "INV-2026-0001");
    const long long good_item = add_item(invoice, ok_entry, "1", "100", "100");
    // This item holds three bad values, so it adds one to each count; the hour count of 3 is the
    // two bad entries plus this item.
    const long long bad_item = add_item(invoice, other_bad, "'x'", "-1", "2000000000");
    (void)good_item;
    const std::string before = qv::testing::billing_rows(*db);

    const BillingIntegrity all = billing_numeric_integrity(*db);
    EXPECT_EQ(all.invalid_hour_count, 3);
    EXPECT_EQ(all.invalid_rate_count, 1);
    EXPECT_EQ(all.invalid_amount_count, 1);
    EXPECT_EQ(all.invalid_time_entry_ids, (std::vector<long long>{bad_entry, other_bad}));
    EXPECT_EQ(all.invalid_invoice_item_ids, (std::vector<long long>{bad_item}));

    // Scoped to the first case, only its text-hours entry counts, since the invoice and its items
    // belong to the second case.
    const BillingIntegrity only_first = billing_numeric_integrity(*db, first);
    EXPECT_EQ(only_first.invalid_hour_count, 1);
    EXPECT_EQ(only_first.invalid_rate_count, 0);
    EXPECT_TRUE(only_first.invalid_invoice_item_ids.empty());
    EXPECT_EQ(qv::testing::billing_rows(*db), before);

    // With 120 more negative-hours entries the count reaches 121 while the id list stops at 100,
    // so the counts stay exact even when the ids are cut short.
    for (int i = 0; i < 120; ++i)
        add_entry(first, "02-01-2026", "-1");
    EXPECT_EQ(billing_numeric_integrity(*db, first).invalid_hour_count, 121);
    EXPECT_EQ(billing_numeric_integrity(*db, first).invalid_time_entry_ids.size(), 100u);
}

// search_invoices matches the typed text against case name, client, invoice number, file name and
// status, ignoring letter case, and returns rows newest first. All three invoices share one
// created date, so the later insert comes first: c, b, a.
TEST_F(InvoiceRecordsTest, SearchesTheGlobalHistoryNewestFirst) {
    const long long smith = add_case("Smith v. Jones", "Ärzte & Partner");
    const long long other = add_case("Other matter", "ACME");
    const long long a = add_invoice(smith, "INV-2026-0001", "10.0", "smith.pdf");
    const long long b = add_invoice(other, "INV-2026-0002", "'oops'", "acme_final.pdf");
    const long long c = add_invoice(smith, "INV-2026-0003", "20.5", "second.pdf");
    const auto ids = [&](const std::string& search) {
        std::vector<long long> found;
        for (const auto& row : search_invoices(*db, search))
            found.push_back(row.id);
        return found;
    };
    EXPECT_EQ(ids(""), (std::vector<long long>{c, b, a}));
    EXPECT_EQ(ids("smith"), (std::vector<long long>{c, a}));
    EXPECT_EQ(ids("acme"), (std::vector<long long>{b}));
    EXPECT_EQ(ids("0002"), (std::vector<long long>{b}));
    EXPECT_EQ(ids("ISSUED"), (std::vector<long long>{c, b, a}));
    EXPECT_EQ(ids("Ärzte"), (std::vector<long long>{c, a}));
    EXPECT_EQ(ids("acme_"), (std::vector<long long>{b}));
    EXPECT_EQ(ids("s_cond"), (std::vector<long long>{c}));  // "_" is a wildcard as typed
    EXPECT_TRUE(ids("nothing like it").empty());
    const auto rows = search_invoices(*db, "0002");
    EXPECT_EQ(rows[0].case_name, "Other matter");
    // The total holds the raw stored text, here "oops", when the stored total cannot be read as a
    // number.
    EXPECT_EQ(std::get<std::string>(rows[0].total), "oops");

    // invoice_history lists only one case's invoices, in the same newest-first order, each with
    // its status.
    const auto history = invoice_history(*db, smith);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].invoice_number, "INV-2026-0003");
    EXPECT_EQ(history[0].status, "issued");
}

// archived_invoice_pdf returns the stored path only when the invoice belongs to the given case and
// a regular file sits at that path. A missing file, a wrong case, an unknown id or a directory
// under that name all yield nothing.
TEST_F(InvoiceRecordsTest, FindsArchivedPdfsOnlyForTheirCaseAndWhenTheFileExists) {
    const long long case_id = add_case("Archive");
    const long long other = add_case("Elsewhere");
    const long long invoice = add_invoice(case_id, "INV-2026-0001", "1.0", "archived.pdf");
    EXPECT_FALSE(archived_invoice_pdf(*db, invoice, case_id));
    qv::testing::write_file(dir.path() / "archived.pdf", "%PDF");
    EXPECT_EQ(archived_invoice_pdf(*db, invoice, case_id), dir.path() / "archived.pdf");
    EXPECT_FALSE(archived_invoice_pdf(*db, invoice, other));
    EXPECT_FALSE(archived_invoice_pdf(*db, invoice + 1, case_id));
    std::filesystem::remove(dir.path() / "archived.pdf");
    std::filesystem::create_directory(dir.path() / "archived.pdf");
    EXPECT_FALSE(archived_invoice_pdf(*db, invoice, case_id));
}
