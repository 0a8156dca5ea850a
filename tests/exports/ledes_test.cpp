// LEDES 1998B files of real invoices, read back with the tests' own reader.
#include <gtest/gtest.h>

#include <fstream>

#include "common/database.h"
#include "common/errors.h"
#include "exports/export_settings.h"
#include "exports/ledes.h"
#include "invoice_fixture.h"
#include "invoicing/invoice_creation.h"
#include "ledes_reader.h"
#include "records/case_billing_ids.h"
#include "records/utbms_codes.h"

namespace fs = std::filesystem;
using namespace qv;
namespace qvt = qv::testing;

namespace {

// Fills the four firm-level identifiers the exporter reads from the settings. The first test
// expects LAW_FIRM_ID, TIMEKEEPER_NAME and TIMEKEEPER_CLASSIFICATION back verbatim.
// MissingIdentifiersAreNamedWithWhereToSetThem starts from this and blanks single fields, so each
// value here must stay non-empty for the other tests to export at all.
export_settings::ExportSettings complete_settings() {
    export_settings::ExportSettings settings;
    settings.law_firm_id = "12-3456789";
    settings.timekeeper_id = "TK-01";
    settings.timekeeper_name = "Doe, Jane";
    settings.timekeeper_classification = "PT";
    return settings;
}

class LedesTest : public qvt::InvoiceDatabaseTest {
protected:
    // Gives the new case client ID "ACME-CORP" and client matter ID "M-2026-17", which come back
    // as CLIENT_ID and CLIENT_MATTER_ID. A case made with plain add_case has no client ID, and the
    // missing-identifier test relies on that.
    long long case_with_ids(const std::string& name) {
        const long long id = add_case(name);
        case_billing_ids::set_case_billing_ids(*db, id, {"ACME-CORP", "M-2026-17"});
        return id;
    }

    // Issues an invoice through the real creation path. The stub PDF generator means no layout
    // runs. The requested filename joins the case id and the rate, so two invoices in one test
    // never ask for the same name. Returns the invoice's row id.
    long long issue(long long case_id, const std::string& rate) {
        invoicing::InvoiceRequest request;
        request.case_record = case_record(case_id);
        request.hourly_rate = rate;
        request.heading = "Smith & Partners";
        request.requested_filename = "Invoice " + std::to_string(case_id) + " " + rate;
        request.invoice_root = invoice_root();
        request.pdf_generator = [](const fs::path& path, const invoicing::InvoiceDocument&,
                                   const cases::CaseRecord&, const std::vector<invoicing::InvoiceItem>&) {
            // The temporary stream writes and closes within this statement. Creation refuses a
            // generator that leaves no file, as the creation tests show, so the stub must write
            // something.
            std::ofstream(path) << "%PDF";
        };
        return invoicing::create_invoice_record(*db, request, clock).id;
    }

    // Formats invoices.total to two decimals inside SQLite so it compares as text with the
    // exported INVOICE_TOTAL. For example, a stored 1000000000 becomes "1000000000.00".
    std::string stored_total(long long invoice_id) {
        return db
            ->execAndGet("SELECT printf('%.2f', total) FROM invoices WHERE id = " +
                         std::to_string(invoice_id))
            .getString();
    }

    // Parses the exported bytes with the tests' own reader, so assertions check the file itself
    // and not the exporter's structures. build_ledes_1998b throws before returning when
    // identifiers are missing or the stored total disagrees with the items.
    qvt::LedesReading export_and_read(long long invoice_id) {
        const ledes::LedesFile file = ledes::build_ledes_1998b(*db, invoice_id, complete_settings());
        return qvt::read_ledes(file.bytes);
    }
};

TEST_F(LedesTest, ManyItemInvoiceFollowsEveryRuleAndAddsUp) {
    const long long case_id = case_with_ids("Acme v. Widget");
    constexpr int ITEMS = 150;
    // The 150 entry inserts and code writes go in one transaction. It must commit before issue()
    // runs, since issuing works on the same connection.
    db::Transaction transaction(*db);
    for (int i = 0; i < ITEMS; ++i) {
        // Months cycle 1..9 and days cycle 10..27, so every part has two digits. For i = 10 this
        // gives month 1+1 = 2 and day 10+10 = 20, so "02-20-2026". Entries 0 and 18 both get
        // "01-10-2026", the earliest date, and the lower id puts entry 0 first.
        const std::string date =
            "0" + std::to_string(1 + i % 9) + "-" + std::to_string(10 + i % 18) + "-2026";
        // std::to_string of a double gives six decimals: i = 1 gives "0.620000". i % 37 spreads
        // the hours from 0.25 up to 13.57, so at rate 187.35 an item like 0.62 h × 187.35 =
        // 116.157 is rounded to 116.16.
        const long long entry =
            add_entry(case_id, date, std::to_string(0.25 + (i % 37) * 0.37), "Work " + std::to_string(i));
        // Codes go on i = 0, 3, 6, …, so 50 items are coded and 100 have empty task and activity
        // codes. Entry 0 is coded, which the checks at the end depend on.
        if (i % 3 == 0) {
            utbms::set_time_entry_codes(*db, entry, {"L120", "A104"});
        }
    }
    transaction.commit();
    // An odd rate so that many items round half up to the cent.
    const long long invoice_id = issue(case_id, "187.35");

    const qvt::LedesReading reading = export_and_read(invoice_id);
    // An empty error list means the reader found no broken rule on any of the 150 lines, including
    // its own sum check.
    EXPECT_EQ(reading.errors, std::vector<std::string>{});
    ASSERT_EQ(reading.lines.size(), static_cast<std::size_t>(ITEMS));
    const std::string total = stored_total(invoice_id);
    // Ties the file to the database: the reader already checks that INVOICE_TOTAL equals the sum
    // of the line totals, so this match means the stored total equals that sum too.
    EXPECT_EQ(reading.lines.front().at("INVOICE_TOTAL"), total);
    // Rebuilds "D.CC" from the recomputed cents and pads cents below 10 with a zero. For example,
    // 12345607 cents gives "123456" + "." + "07". This only works for totals that are not
    // negative, which holds here.
    EXPECT_EQ(std::to_string(reading.invoice_total_cents / 100) + "." +
                  (reading.invoice_total_cents % 100 < 10 ? "0" : "") +
                  std::to_string(reading.invoice_total_cents % 100),
              total);
    const auto& first = reading.lines.front();
    EXPECT_EQ(first.at("CLIENT_ID"), "ACME-CORP");
    EXPECT_EQ(first.at("CLIENT_MATTER_ID"), "M-2026-17");
    EXPECT_EQ(first.at("LAW_FIRM_ID"), "12-3456789");
    // The firm's matter ID is the case's row id written as decimal text.
    EXPECT_EQ(first.at("LAW_FIRM_MATTER_ID"), std::to_string(case_id));
    // The invoice date is the fixture clock's day, written as YYYYMMDD.
    EXPECT_EQ(first.at("INVOICE_DATE"), "20260314");
    EXPECT_EQ(first.at("INVOICE_DESCRIPTION"), "Acme v. Widget");
    EXPECT_EQ(first.at("TIMEKEEPER_NAME"), "Doe, Jane");
    EXPECT_EQ(first.at("TIMEKEEPER_CLASSIFICATION"), "PT");
    // The billing period starts at the earliest item date, 01-10-2026, from entries 0 and 18.
    EXPECT_EQ(first.at("BILLING_START_DATE"), "20260110");
    // The rate "187.35" already has two decimals, so the unit cost shows unchanged.
    EXPECT_EQ(first.at("LINE_ITEM_UNIT_COST"), "187.35");
    // Items in the invoice's order (date, then id): the first is entry 0 (01-10-2026), with codes.
    EXPECT_EQ(first.at("LINE_ITEM_DESCRIPTION"), "Work 0");
    EXPECT_EQ(first.at("LINE_ITEM_TASK_CODE"), "L120");
    EXPECT_EQ(first.at("LINE_ITEM_ACTIVITY_CODE"), "A104");
    // Fee lines carry an empty expense code, not a missing field.
    EXPECT_EQ(first.at("LINE_ITEM_EXPENSE_CODE"), "");
}

TEST_F(LedesTest, MemoWithSeparatorsIsReplacedAndReported) {
    const long long case_id = case_with_ids("Pipes");
    // The memo mixes the field separator "|", the line terminator's brackets, a CRLF and a lone
    // LF. The expected text shows "|" becomes "/", "[" and "]" become "(" and ")", and each line
    // break, CRLF counting as one, becomes a single space.
    add_entry(case_id, "02-03-2026", "1.5", "Call A|B [draft]\r\nthen\nfiled");
    add_entry(case_id, "02-04-2026", "0.5", "Plain memo");
    const ledes::LedesFile file = ledes::build_ledes_1998b(*db, issue(case_id, "200"), complete_settings());

    const qvt::LedesReading reading = qvt::read_ledes(file.bytes);
    EXPECT_EQ(reading.errors, std::vector<std::string>{});
    ASSERT_EQ(reading.lines.size(), 2u);
    EXPECT_EQ(reading.lines[0].at("LINE_ITEM_DESCRIPTION"), "Call A/B (draft) then filed");
    EXPECT_EQ(reading.lines[1].at("LINE_ITEM_DESCRIPTION"), "Plain memo");
    // Only the changed item is reported, and it is numbered from 1. The plain memo on item 2 is
    // not listed.
    EXPECT_EQ(file.replaced_fields, std::vector<std::string>{"LINE_ITEM_DESCRIPTION of line item 1"});
}

TEST_F(LedesTest, MissingIdentifiersAreNamedWithWhereToSetThem) {
    const long long with_ids = case_with_ids("Has IDs");
    add_entry(with_ids, "02-03-2026", "1");
    const long long complete_invoice = issue(with_ids, "100");
    const long long without_client = add_case("No Client ID");
    add_entry(without_client, "02-03-2026", "1");
    // This case never gets billing IDs, so its invoice lacks only the client ID while the settings
    // stay complete.
    const long long bare_invoice = issue(without_client, "100");

    struct Case {
        const char* name;
        long long invoice;
        // blank edits a fresh copy of complete_settings() per row. expected lists the message
        // lines in the order the exporter must give them; the timekeeper row shows the ID before
        // the classification.
        void (*blank)(export_settings::ExportSettings&);
        std::vector<std::string> expected;
    };
    const Case table[] = {
        {"client ID",
         bare_invoice,
         [](export_settings::ExportSettings&) {},
         {"Client ID of case 'No Client ID': set it in the case workspace's Billing tab, \"E-Billing "
          "IDs…\"."}},
        {"law firm ID",
         complete_invoice,
         [](export_settings::ExportSettings& s) { s.law_firm_id.clear(); },
         {"Law firm ID: set it in Tools > E-Billing Settings."}},
        {"timekeeper",
         complete_invoice,
         [](export_settings::ExportSettings& s) {
             s.timekeeper_id.clear();
             s.timekeeper_classification.clear();
         },
         {"Timekeeper ID: set it in Tools > E-Billing Settings.",
          "Timekeeper classification: set it in Tools > E-Billing Settings."}},
    };
    for (const Case& c : table) {
        // Labels any failure inside the loop with the row's name.
        SCOPED_TRACE(c.name);
        export_settings::ExportSettings settings = complete_settings();
        c.blank(settings);
        try {
            ledes::build_ledes_1998b(*db, c.invoice, settings);
            ADD_FAILURE() << "exported without " << c.name;
        } catch (const ValidationError& e) {
            // The full message is a fixed opening, then one "\n- " line for each missing
            // identifier, each saying where to set it.
            std::string expected = "The LEDES file was not written. It needs these identifiers:";
            for (const std::string& line : c.expected) {
                expected += "\n- " + line;
            }
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
    // An invoice id with no row is NotFoundError, not a validation failure.
    EXPECT_THROW(ledes::build_ledes_1998b(*db, 9999, complete_settings()), NotFoundError);
}

TEST_F(LedesTest, EntryChangedAfterIssuingKeepsTheIssuedValues) {
    const long long case_id = case_with_ids("Changed");
    const long long entry = add_entry(case_id, "03-01-2026", "2", "Issued memo");
    utbms::set_time_entry_codes(*db, entry, {"L310", "A103"});
    // The invoice snapshots 2 h × 150 = 300.00 at issue. The direct UPDATE afterwards changes
    // every field the export could take from the entry.
    const long long invoice_id = issue(case_id, "150");
    // Behind the application's back: the entry is invoiced, so no dialog would allow this.
    db->exec(
        "UPDATE time_entries SET hours = 7.5, memo = 'Rewritten', date = '12-31-2026', "
        "task_code = 'L530', activity_code = 'A111' WHERE id = " +
        std::to_string(entry));

    const qvt::LedesReading reading = export_and_read(invoice_id);
    EXPECT_EQ(reading.errors, std::vector<std::string>{});
    ASSERT_EQ(reading.lines.size(), 1u);
    const auto& line = reading.lines.front();
    EXPECT_EQ(line.at("LINE_ITEM_DESCRIPTION"), "Issued memo");
    EXPECT_EQ(line.at("LINE_ITEM_NUMBER_OF_UNITS"), "2.00");
    EXPECT_EQ(line.at("LINE_ITEM_TOTAL"), "300.00");
    // 03-01-2026 from the entry as issued, not the rewritten 12-31-2026, in YYYYMMDD.
    EXPECT_EQ(line.at("LINE_ITEM_DATE"), "20260301");
    EXPECT_EQ(line.at("LINE_ITEM_TASK_CODE"), "L310");
    EXPECT_EQ(line.at("LINE_ITEM_ACTIVITY_CODE"), "A103");
}

TEST_F(LedesTest, TotalsAtTheAmountBounds) {
    // The largest amount an invoice may hold, and nothing at all.
    const long long top = case_with_ids("Top");
    add_entry(top, "04-01-2026", "10");
    // 10 h × 100,000,000 = 1,000,000,000.00, the largest amount the creation tests allow for an
    // item and a subtotal.
    const long long top_invoice = issue(top, "100000000");
    const long long zero = case_with_ids("Zero");
    add_entry(zero, "04-01-2026", "24");
    add_entry(zero, "04-02-2026", "0.01");
    // Rate 0 makes both items 0.00. The 0.01-hour entry shows the smallest unit count still
    // appears in the file.
    const long long zero_invoice = issue(zero, "0");

    const qvt::LedesReading highest = export_and_read(top_invoice);
    EXPECT_EQ(highest.errors, std::vector<std::string>{});
    EXPECT_EQ(highest.lines.at(0).at("INVOICE_TOTAL"), "1000000000.00");
    EXPECT_EQ(highest.lines.at(0).at("LINE_ITEM_UNIT_COST"), "100000000.00");
    const qvt::LedesReading nothing = export_and_read(zero_invoice);
    EXPECT_EQ(nothing.errors, std::vector<std::string>{});
    EXPECT_EQ(nothing.lines.at(1).at("INVOICE_TOTAL"), "0.00");
    EXPECT_EQ(nothing.lines.at(1).at("LINE_ITEM_NUMBER_OF_UNITS"), "0.01");

    // A stored total that disagrees with the items is never exported as if it were right.
    db->exec("UPDATE invoices SET total = 999999999.99 WHERE id = " + std::to_string(top_invoice));
    EXPECT_THROW(ledes::build_ledes_1998b(*db, top_invoice, complete_settings()), ValidationError);
    // Restores the right total so that only the unparsable amount_snapshot can cause the second
    // refusal.
    db->exec("UPDATE invoices SET total = 1000000000 WHERE id = " + std::to_string(top_invoice));
    db->exec("UPDATE invoice_items SET amount_snapshot = 'abc' WHERE invoice_id = " +
             std::to_string(top_invoice));
    EXPECT_THROW(ledes::build_ledes_1998b(*db, top_invoice, complete_settings()), ValidationError);
}

// The reader must catch the faults it is there for, or the tests above prove nothing.
TEST(LedesReaderTest, FlagsBrokenFiles) {
    // The header has a "LEDES1998B[]" line, then the 24 field names in order, with each line
    // ending in "[]" and CRLF. Adjacent literals join mid-name, so "BILLING_" plus "START_DATE" is
    // one field name.
    const std::string header =
        "LEDES1998B[]\r\nINVOICE_DATE|INVOICE_NUMBER|CLIENT_ID|LAW_FIRM_MATTER_ID|INVOICE_TOTAL|BILLING_"
        "START_DATE|"
        "BILLING_END_DATE|INVOICE_DESCRIPTION|LINE_ITEM_NUMBER|EXP/FEE/"
        "INV_ADJ_TYPE|LINE_ITEM_NUMBER_OF_UNITS|"
        "LINE_ITEM_ADJUSTMENT_AMOUNT|LINE_ITEM_TOTAL|LINE_ITEM_DATE|LINE_ITEM_TASK_CODE|LINE_ITEM_EXPENSE_"
        "CODE|"
        "LINE_ITEM_ACTIVITY_CODE|TIMEKEEPER_ID|LINE_ITEM_DESCRIPTION|LAW_FIRM_ID|LINE_ITEM_UNIT_COST|"
        "TIMEKEEPER_NAME|TIMEKEEPER_CLASSIFICATION|CLIENT_MATTER_ID[]\r\n";
    // 0.50 units × 33.33 = 16.665, rounded to 16.67, which is both the line total and, as the only
    // line, the invoice total. Task, expense and activity codes are empty fields.
    const std::string good =
        "20260314|INV-1|C|1|16.67|20260301|20260301|D|1|F|0.50|0.00|16.67|20260301||||T|M|L|33.33|N|PT|[]"
        "\r\n";
    ASSERT_EQ(qvt::read_ledes(header + good).errors, std::vector<std::string>{});
    const std::pair<std::string, std::string> broken[] = {
        {"16.67|20260301|20260301", "16.68|20260301|20260301"},  // total is not the sum
        {"|0.50|0.00|16.67|", "|0.50|0.00|16.66|"},              // line total is not units x cost
        {"|N|PT|[]", "|N|PT|"},                                  // line without []
        {"|T|M|L|", "|T|M|x|L|"},                                // 25 fields
        {"|F|", "|E|"},                                          // not a fee
        {"20260314|", "2026-03-14|"},                            // date form
        {"|33.33|", "|$33.33|"},                                 // currency sign
    };
    for (const auto& [from, to] : broken) {
        std::string file = header + good;
        // find takes the first match, so each "from" must first occur where the fault is meant.
        // "20260314|" first occurs at the start of the data line, since the header holds no
        // digits. A "from" that is absent gives npos, and replace then throws std::out_of_range.
        file.replace(file.find(from), from.size(), to);
        EXPECT_FALSE(qvt::read_ledes(file).errors.empty()) << to;
    }
}

}  // namespace
