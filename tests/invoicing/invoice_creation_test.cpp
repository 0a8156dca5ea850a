/*
 * Runs invoice creation end to end against a fixture database and a temporary invoice folder. It
 * checks how uninvoiced time entries are frozen into rounded items, how invoice numbers follow the
 * clock, how rates, filenames and letterheads are validated, and how the PDF and the rows change
 * together or not at all. RecordingGenerator stands in for the PDF layout: it keeps what it was
 * given and writes "PDF <number>", so each file shows which invoice wrote it. CommitHook uses
 * SQLite's commit hook to fail a commit or to change files while it runs. Failure tests snapshot
 * billing rows and folder contents before a call and compare them afterwards.
 */
#include "invoicing/invoice_creation.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "common/app_log.h"
#include "common/database.h"
#include "common/errors.h"
#include "invoice_fixture.h"
#include "invoicing/invoice_letterhead.h"

namespace fs = std::filesystem;
using namespace qv::invoicing;
using qv::Decimal;
using qv::testing::billing_rows;
using qv::testing::folder_snapshot;
using qv::testing::InvoiceDatabaseTest;
using qv::testing::local_time;
using qv::testing::read_file;
using qv::testing::write_file;

namespace {

// Stands in for the PDF layout: writes the number, so tests can tell which PDF is where.
struct RecordingGenerator {
    // Hold the arguments of the latest call only. A refused request leaves calls at 0, which
    // proves the generator never ran.
    std::vector<InvoiceItem> items;
    InvoiceDocument invoice;
    int calls = 0;

    // The function captures this, so it is only valid while the recorder lives; the fixture member
    // lasts for the whole test.
    PdfGenerator generator() {
        return [this](const fs::path& path, const InvoiceDocument& document, const qv::cases::CaseRecord&,
                      const std::vector<InvoiceItem>& written) {
            ++calls;
            invoice = document;
            items = written;
            write_file(path, "PDF " + document.invoice_number);
        };
    }
};

class InvoiceCreationTest : public InvoiceDatabaseTest {
protected:
    // Every test starts with one case; case_folder() and request() refer to it.
    InvoiceCreationTest() { case_id = add_case("Smith v. Jones"); }

    // Defaults to rate 150, the serialized default letterhead and the filename "Smith Invoice".
    // application_version "v5.0" is expected back in the generated document.
    InvoiceRequest request(const std::string& rate = "150", const std::string& name = "Smith Invoice") {
        InvoiceRequest r;
        r.case_record = case_record(case_id);
        r.hourly_rate = rate;
        r.heading = qv::invoice_letterhead::serialize_letterhead(
            qv::invoice_letterhead::default_invoice_letterhead());
        r.requested_filename = name;
        r.invoice_root = invoice_root();
        r.pdf_generator = recorder.generator();
        r.application_version = "v5.0";
        return r;
    }

    // Uses the fixture clock, so dates and invoice numbers are predictable.
    CreatedInvoice create(const InvoiceRequest& r) { return create_invoice_record(*db, r, clock); }

    // PDFs are written under invoice_root()/case-<id>; the first test expects the canonical form
    // of this path.
    fs::path case_folder() const { return invoice_root() / ("case-" + std::to_string(case_id)); }

    // Returns the message of a ValidationError, or "created" after a success, in which case the
    // invoice really exists. Other exception types pass through to the caller.
    std::string validation_failure(const InvoiceRequest& r) {
        try {
            create(r);
        } catch (const qv::ValidationError& e) {
            return e.what();
        }
        return "created";
    }

    long long case_id = 0;
    RecordingGenerator recorder;
};

// Turns the next COMMIT on the connection into a failure, or runs an action while it commits.
class CommitHook {
public:
    // sqlite3_commit_hook replaces any hook already on the connection. The hook stays installed
    // until this object is destroyed, so it applies to every commit made on this connection
    // meanwhile. A nonzero return from the action turns that COMMIT into a rollback.
    CommitHook(SQLite::Database& db, std::function<int()> action) : db_(db), action_(std::move(action)) {
        sqlite3_commit_hook(db_.getHandle(), &CommitHook::run, this);
    }
    ~CommitHook() { sqlite3_commit_hook(db_.getHandle(), nullptr, nullptr); }

private:
    // Static trampoline for the C callback: self is the CommitHook given at registration.
    static int run(void* self) { return static_cast<CommitHook*>(self)->action_(); }
    SQLite::Database& db_;
    std::function<int()> action_;
};

}  // namespace

TEST_F(InvoiceCreationTest, FreezesEntriesWithExactAmounts) {
    const long long quarter = add_entry(case_id, "01-05-2026", "1.25", "Call with client");
    const long long half = add_entry(case_id, "01-06-2026", "0.5");
    // The inner quotes make the hours a text value. "1,5" is read as 1.5, since its item prices to
    // 50.00, while 'abc' at 378 is skipped and stays uninvoiced.
    const long long comma = add_entry(case_id, "01-04-2026", "'1,5'");
    const long long invalid = add_entry(case_id, "01-07-2026", "'abc'");
    const long long other_case = add_entry(add_case("Other"), "01-01-2026", "3");

    const CreatedInvoice created = create(request("33.33"));
    EXPECT_EQ(created.invoice_number, "INV-2026-0001");
    EXPECT_EQ(created.pdf_path, fs::canonical(case_folder()) / "Smith Invoice.pdf");
    EXPECT_EQ(read_file(created.pdf_path), "PDF INV-2026-0001");

    // 1.5 × 33.33 = 49.995 -> 50.00; 1.25 × 33.33 = 41.6625 -> 41.66; 0.5 × 33.33 = 16.665 -> 16.67.
    ASSERT_EQ(recorder.items.size(), 3u);
    // Items follow date order: 01-04 (comma), 01-05 (quarter), 01-06 (half).
    EXPECT_EQ(recorder.items[0].time_entry_id, comma);
    EXPECT_EQ(recorder.items[0].amount_snapshot.to_string(), "50.00");
    EXPECT_EQ(recorder.items[1].time_entry_id, quarter);
    EXPECT_EQ(recorder.items[1].amount_snapshot.to_string(), "41.66");
    EXPECT_EQ(recorder.items[2].time_entry_id, half);
    EXPECT_EQ(recorder.items[2].hours.to_string(), "0.50");
    EXPECT_EQ(recorder.items[2].amount_snapshot.to_string(), "16.67");
    // Each item is rounded before summing: 50.00 + 41.66 + 16.67 = 108.33, with no tax.
    EXPECT_EQ(recorder.invoice.subtotal.to_string(), "108.33");
    EXPECT_EQ(recorder.invoice.total.to_string(), "108.33");
    EXPECT_EQ(recorder.invoice.tax.to_string(), "0.00");
    EXPECT_EQ(recorder.invoice.application_version, "v5.0");

    SQLite::Statement invoice(
        *db,
        "SELECT invoice_number, case_id, created_date, invoice_heading, pdf_filename, pdf_path, "
        "subtotal, tax, total, status, notes FROM invoices WHERE id = ?");
    invoice.bind(1, static_cast<int64_t>(created.id));
    ASSERT_TRUE(invoice.executeStep());
    EXPECT_EQ(invoice.getColumn(1).getInt64(), case_id);
    EXPECT_EQ(invoice.getColumn(2).getString(), "2026-03-14");
    EXPECT_EQ(invoice.getColumn(3).getString(), request().heading);
    EXPECT_EQ(invoice.getColumn(4).getString(), "Smith Invoice.pdf");
    EXPECT_EQ(invoice.getColumn(5).getString(), created.pdf_path.string());
    EXPECT_DOUBLE_EQ(invoice.getColumn(6).getDouble(), 108.33);
    EXPECT_DOUBLE_EQ(invoice.getColumn(7).getDouble(), 0.0);
    EXPECT_DOUBLE_EQ(invoice.getColumn(8).getDouble(), 108.33);
    EXPECT_EQ(invoice.getColumn(9).getString(), "issued");
    EXPECT_TRUE(invoice.getColumn(10).isNull());

    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items WHERE invoice_id = " + std::to_string(created.id)),
              3);
    // The item row keeps its own copy of hours, rate, amount and service date, which later exports
    // rely on.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM invoice_items WHERE hours = 0.5 AND rate_snapshot = 33.33 AND "
              "amount_snapshot = 16.67 AND service_type = 'Phone Call' AND service_date = '01-06-2026'"),
        1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE invoice_id = " + std::to_string(created.id)), 3);
    for (long long untouched : {invalid, other_case}) {
        EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE invoice_id IS NULL AND id = " +
                        std::to_string(untouched)),
                  1);
    }
    // Only the final PDF remains, with no temporary or set-aside file.
    EXPECT_EQ(folder_snapshot(case_folder()).size(), 1u);
}

TEST_F(InvoiceCreationTest, ChecksAmountsAgainstTheCurrencyBound) {
    struct Case {
        std::vector<std::string> hours;
        std::string rate;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {{"1"}, "1000000000", "created"},
        {{"1", "1"}, "0", "created"},
        {{"1.01"}, "1000000000", "Invoice item amount must be no more than 1000000000."},
        {{"1", "1"}, "600000000", "Subtotal must be no more than 1000000000."},
        {{"1"}, "1000000000.01", "Hourly rate must be no more than 1000000000."},
        {{"1"}, "-5", "Hourly rate must be at least 0."},
        {{"1"}, "abc", "Hourly rate must be a valid number."},
    };
    int attempt = 0;
    for (const Case& c : cases) {
        ++attempt;
        // Clears the previous row's uninvoiced entries so each row prices only its own hours;
        // entries of a created invoice are no longer uninvoiced and stay.
        db->exec("DELETE FROM time_entries WHERE invoice_id IS NULL");
        for (const std::string& hours : c.hours) {
            add_entry(case_id, "01-01-2026", hours);
        }
        const std::string rows = billing_rows(*db);
        // Each attempt gets its own filename, because a created invoice keeps its name for good.
        const std::string outcome = validation_failure(request(c.rate, "Bound " + std::to_string(attempt)));
        EXPECT_EQ(outcome, c.outcome) << c.rate;
        if (outcome != "created") {
            // A refusal must leave the billing rows exactly as they were.
            EXPECT_EQ(billing_rows(*db), rows) << c.rate;
        }
    }
    // Exactly the two "created" rows exist. For example, 2 × 600,000,000 passes each item's bound
    // but fails the subtotal bound of 1,000,000,000, so only 1 × 1e9 and 2 × 0 were invoiced.
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices WHERE total = 0 AND subtotal = 0"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices WHERE total = 1000000000"), 1);
}

TEST_F(InvoiceCreationTest, RefusesCasesWithoutEligibleTimeAndBadInput) {
    EXPECT_EQ(validation_failure(request()), "There are no uninvoiced time entries for this case.");
    add_entry(case_id, "01-01-2026", "0");
    add_entry(case_id, "01-02-2026", "'n/a'");
    // Entries with 0 hours or unparsable hours exist but are not eligible, which gives a different
    // message than having no entries at all.
    EXPECT_EQ(validation_failure(request()),
              "No invoice-eligible time entries are available. Correct the flagged hours first.");
    add_entry(case_id, "01-03-2026", "2");
    InvoiceRequest bad_heading = request();
    bad_heading.heading = R"({"version": 2, "lines": []})";
    EXPECT_EQ(validation_failure(bad_heading), "This letterhead version is not supported.");
    EXPECT_EQ(validation_failure(request("10", " ... ")), "Enter a valid PDF filename.");
    // None of the refusals wrote a row or called the generator.
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
    EXPECT_EQ(recorder.calls, 0);
    // A plain-text heading is accepted and stored in the structured form.
    InvoiceRequest legacy = request();
    legacy.heading = "Smith & Co\nMain Street 1";
    // Plain text is converted through legacy_heading_to_letterhead before storing.
    create(legacy);
    EXPECT_EQ(recorder.invoice.invoice_heading, qv::invoice_letterhead::serialize_letterhead(
                                                    qv::invoice_letterhead::legacy_heading_to_letterhead(
                                                        std::string_view("Smith & Co\nMain Street 1"))));
}

TEST_F(InvoiceCreationTest, NumbersFromOneReadingOfTheClock) {
    // One second before the new year still numbers and dates the invoice in 2026.
    clock.set(local_time(2026, 12, 31, 23, 59, 59));
    add_entry(case_id, "12-31-2026", "1");
    EXPECT_EQ(create(request("10", "late")).invoice_number, "INV-2026-0001");
    EXPECT_EQ(recorder.invoice.created_date, "2026-12-31");
    // A new year restarts the sequence at 0001.
    clock.set(local_time(2027, 1, 1));
    add_entry(case_id, "01-01-2027", "1");
    EXPECT_EQ(create(request("10", "early")).invoice_number, "INV-2027-0001");
    EXPECT_EQ(recorder.invoice.created_date, "2027-01-01");
    add_entry(case_id, "01-01-2027", "1");
    EXPECT_EQ(create(request("10", "next")).invoice_number, "INV-2027-0002");
    // A sequence past 9999 keeps counting instead of colliding.
    db->exec(
        "INSERT INTO invoices (invoice_number, case_id, created_date, invoice_heading, pdf_filename, "
        "pdf_path, "
        "subtotal, total) VALUES ('INV-2027-9999', " +
        std::to_string(case_id) +
        ", '2027-01-01', 'H', 'a.pdf', "
        "'/a.pdf', 1, 1), ('INV-2027-10000', " +
        std::to_string(case_id) + ", '2027-01-01', 'H', 'b.pdf', '/b.pdf', 1, 1)");
    add_entry(case_id, "01-02-2027", "1");
    // As text, "INV-2027-9999" sorts after "INV-2027-10000". Getting 10001 shows the next number
    // follows the numeric maximum, so the sequence does not fall back to 10000 and collide.
    EXPECT_EQ(create(request("10", "after")).invoice_number, "INV-2027-10001");
}

// Each failure before the commit leaves the rows and the files exactly as they were.
TEST_F(InvoiceCreationTest, FailuresBeforeTheCommitLeaveNothingBehind) {
    add_entry(case_id, "01-01-2026", "2");
    add_entry(case_id, "01-02-2026", "1");
    fs::create_directories(case_folder());
    write_file(case_folder() / "Replace Me.pdf", "earlier PDF bytes \x01\x02");
    write_file(case_folder() / "Unrelated.pdf", "other");

    struct Case {
        const char* name;
        std::string file;
        bool overwrite;
        std::function<void(InvoiceRequest&)> arrange;
        std::function<void()> cleanup;
    };
    // Makes an arrange step whose generator throws, optionally after writing part of a file at the
    // path it was given.
    const auto throwing = [](bool write_first) {
        return [write_first](InvoiceRequest& r) {
            r.pdf_generator = [write_first](const fs::path& path, const InvoiceDocument&,
                                            const qv::cases::CaseRecord&, const std::vector<InvoiceItem>&) {
                if (write_first)
                    write_file(path, "half a PDF");
                throw std::runtime_error("generator failed");
            };
        };
    };
    // Declared before the cases so their lambdas can capture it by reference; the commit-failure
    // row installs the hook and its cleanup removes it.
    std::unique_ptr<CommitHook> hook;
    const std::vector<Case> cases = {
        {"new file, generator throws", "Fresh", false, throwing(false), {}},
        {"new file, generator throws after writing", "Fresh", false, throwing(true), {}},
        {"new file, generator writes nothing",
         "Fresh",
         false,
         [](InvoiceRequest& r) { r.pdf_generator = [](auto&&...) {}; },
         {}},
        {"existing file without overwrite", "Replace Me", false, {}, {}},
        {"overwrite, generator throws after writing", "Replace Me", true, throwing(true), {}},
        {"directory at the temporary name", "Fresh", false,
         [this](InvoiceRequest&) { fs::create_directories(case_folder() / "Fresh.tmp.pdf" / "inner"); },
         [this]() { fs::remove_all(case_folder() / "Fresh.tmp.pdf"); }},
        {"stale set-aside file", "Replace Me", true,
         [this](InvoiceRequest&) { write_file(case_folder() / "Replace Me.previous.pdf", "stale"); },
         [this]() { fs::remove(case_folder() / "Replace Me.previous.pdf"); }},
        {"overwrite, entry taken on the same connection",
         "Replace Me",
         true,
         [this](InvoiceRequest& r) {
             // Writes as usual, then marks the first item's entry invoiced on the same connection.
             // Creation must fail, and the row check afterwards shows that change was not kept
             // either.
             auto inner = recorder.generator();
             r.pdf_generator = [this, inner](const fs::path& path, const InvoiceDocument& d,
                                             const qv::cases::CaseRecord& c,
                                             const std::vector<InvoiceItem>& items) {
                 inner(path, d, c, items);
                 db->exec("UPDATE time_entries SET invoice_id = (SELECT MAX(id) FROM invoices) WHERE id = " +
                          std::to_string(items.front().time_entry_id));
             };
         },
         {}},
        {"overwrite, commit fails", "Replace Me", true,
         [this, &hook](InvoiceRequest&) { hook = std::make_unique<CommitHook>(*db, [] { return 1; }); },
         [&hook]() { hook.reset(); }},
    };
    // Each case checks two snapshots. The one taken after arrange must match after the failed
    // call, so planted files survive. The one taken before arrange must match after cleanup, so
    // the next case starts from the same folder.
    for (const Case& c : cases) {
        InvoiceRequest r = request("100", c.file);
        r.overwrite = c.overwrite;
        const auto files_before = folder_snapshot(invoice_root());
        const std::string rows_before = billing_rows(*db);
        if (c.arrange)
            c.arrange(r);
        const auto arranged = folder_snapshot(invoice_root());
        // Any exception type counts; the cases fail in different layers.
        EXPECT_ANY_THROW(create(r)) << c.name;
        EXPECT_EQ(folder_snapshot(invoice_root()), arranged) << c.name;
        EXPECT_EQ(billing_rows(*db), rows_before) << c.name;
        if (c.cleanup)
            c.cleanup();
        EXPECT_EQ(folder_snapshot(invoice_root()), files_before) << c.name;
    }
    // Untouched by all of that, the same request still succeeds.
    InvoiceRequest r = request("100", "Replace Me");
    r.overwrite = true;
    create(r);
    EXPECT_EQ(read_file(case_folder() / "Replace Me.pdf"), "PDF INV-2026-0001");
    EXPECT_FALSE(fs::exists(case_folder() / "Replace Me.previous.pdf"));
}

TEST_F(InvoiceCreationTest, FolderProblemsFailBeforeAnyRowIsWritten) {
    add_entry(case_id, "01-01-2026", "2");
    const std::string rows = billing_rows(*db);
    // A file where the case folder belongs: nothing can be written there.
    fs::create_directories(invoice_root());
    // A plain file where the case folder belongs stops creation with FileError.
    write_file(case_folder(), "not a folder");
    EXPECT_THROW(create(request()), qv::FileError);
    fs::remove(case_folder());
    // A link planted at the final name, or a case folder that is a link, would send the PDF elsewhere.
    fs::create_directories(case_folder());
    fs::create_directories(dir.path() / "elsewhere");
    // A link at the final PDF name, and at 609 a case folder that is itself a link, are both
    // refused. The link target folder stays empty.
    fs::create_symlink(dir.path() / "elsewhere" / "target.pdf", case_folder() / "Linked.pdf");
    EXPECT_EQ(validation_failure(request("10", "Linked")), "The invoice filename is not valid.");
    fs::remove(case_folder() / "Linked.pdf");
    fs::remove(case_folder());
    fs::create_directory_symlink(dir.path() / "elsewhere", case_folder());
    EXPECT_EQ(validation_failure(request("10", "Linked")), "The invoice filename is not valid.");
    EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
    EXPECT_EQ(billing_rows(*db), rows);
}

TEST_F(InvoiceCreationTest, NeverReplacesTheFileOfAnArchivedInvoice) {
    add_entry(case_id, "01-01-2026", "2");
    const CreatedInvoice first = create(request("100", "Smith"));
    add_entry(case_id, "01-02-2026", "1");
    // "smith.PDF" matches the archived "Smith.pdf" although the case differs, and overwrite does
    // not help.
    InvoiceRequest again = request("100", "smith.PDF");
    again.overwrite = true;
    const std::string rows = billing_rows(*db);
    EXPECT_EQ(validation_failure(again),
              "That filename belongs to an archived invoice. Choose a different filename.");
    EXPECT_EQ(read_file(first.pdf_path), "PDF INV-2026-0001");
    // Restored from another data folder: the stored path no longer points here, the name still counts.
    db->exec("UPDATE invoices SET pdf_path = '/old/Pellamon/Invoices/case-1/Smith.pdf'");
    const std::string restored_rows = billing_rows(*db);
    EXPECT_EQ(validation_failure(again),
              "That filename belongs to an archived invoice. Choose a different filename.");
    // Also when the archived file itself is gone.
    fs::remove(first.pdf_path);
    EXPECT_EQ(validation_failure(request("100", "Smith")),
              "That filename belongs to an archived invoice. Choose a different filename.");
    EXPECT_EQ(billing_rows(*db), restored_rows);
    // Shows the UPDATE changed the rows, so the later equality is not trivially true.
    EXPECT_NE(restored_rows, rows);
}

TEST_F(InvoiceCreationTest, AFailureAfterTheCommitKeepsTheInvoiceAndItsPdf) {
    add_entry(case_id, "01-01-2026", "2");
    fs::create_directories(case_folder());
    write_file(case_folder() / "Draft.pdf", "unarchived draft");
    InvoiceRequest r = request("100", "Draft");
    r.overwrite = true;
    // While the commit runs, something takes the set-aside name so it cannot be removed afterwards.
    CommitHook hook(*db, [this]() {
        fs::remove(case_folder() / "Draft.previous.pdf");
        fs::create_directories(case_folder() / "Draft.previous.pdf" / "held");
        return 0;
    });
    const CreatedInvoice created = create(r);
    EXPECT_EQ(read_file(created.pdf_path), "PDF INV-2026-0001");
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE invoice_id IS NOT NULL"), 1);
}

TEST_F(InvoiceCreationTest, ABridgeWriterWaitsForTheInvoiceAndStaysUninvoiced) {
    const long long existing = add_entry(case_id, "01-01-2026", "2");
    std::atomic<long long> bridge_entry{0};
    std::thread bridge;
    InvoiceRequest r = request("100", "Concurrent");
    auto inner = recorder.generator();
    r.pdf_generator = [&](const fs::path& path, const InvoiceDocument& d, const qv::cases::CaseRecord& c,
                          const std::vector<InvoiceItem>& items) {
        // The bridge saves time for the same case while the invoice holds the write lock.
        bridge = std::thread([&, db_file = dir.path() / "pellamon.db"]() {
            auto connection = qv::db::open_connection(db_file);
            qv::db::Transaction transaction(*connection, true);
            connection->exec("INSERT INTO time_entries (case_id, type, date, hours, memo) VALUES (" +
                             std::to_string(case_id) + ", 'Email', '01-02-2026', 0.3, 'from Outlook')");
            bridge_entry = connection->getLastInsertRowid();
            transaction.commit();
        });
        inner(path, d, c, items);
    };
    const CreatedInvoice created = create(r);
    bridge.join();
    ASSERT_NE(bridge_entry.load(), 0);
    // The invoice holds only the entry that existed before; the bridge's entry is not taken into
    // it.
    EXPECT_EQ(recorder.items.size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE invoice_id = " + std::to_string(created.id) +
                    " AND id = " + std::to_string(existing)),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE invoice_id IS NULL AND id = " +
                    std::to_string(bridge_entry.load())),
              1);
    // The entry saved meanwhile goes on the next invoice.
    create(request("100", "Next"));
    EXPECT_EQ(recorder.items.size(), 1u);
    EXPECT_EQ(recorder.items[0].time_entry_id, bridge_entry.load());
    // Both items, from the two invoices, point to entries whose invoice_id is that same invoice.
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_items i JOIN time_entries t ON t.id = i.time_entry_id "
                    "WHERE t.invoice_id = i.invoice_id"),
              2);
}

// A crash while the PDF was written leaves "NAME.tmp.pdf". With the write lock held nobody else
// can be writing it, so a leftover that no invoice owns is removed (and logged); one that is an
// archived invoice's own file blocks the name with a message that names it.
TEST_F(InvoiceCreationTest, ClearsALeftoverTemporaryPdfButNeverAnArchivedOne) {
    qv::app_log::Logger logger;
    logger.attach_rotating_file(dir.path() / "application.log");
    add_entry(case_id, "01-01-2026", "2");
    fs::create_directories(case_folder());
    // Leftover of a crashed attempt at the requested name "Smith Invoice", with no invoice row
    // that owns it.
    write_file(case_folder() / "Smith Invoice.tmp.pdf", "half a PDF from a crash");
    InvoiceRequest r = request();
    r.logger = &logger;
    const CreatedInvoice created = create(r);
    EXPECT_EQ(read_file(created.pdf_path), "PDF INV-2026-0001");
    EXPECT_FALSE(fs::exists(case_folder() / "Smith Invoice.tmp.pdf"));
    const std::string log = read_file(dir.path() / "application.log");
    EXPECT_NE(log.find("INFO Invoice temporary file left over by an earlier attempt removed "
                       "operation=INVOICE_CREATE"),
              std::string::npos)
        << log;
    // The log line must not contain the data folder's path.
    EXPECT_EQ(log.find(dir.path().string()), std::string::npos) << "the log names a path";

    // "Draft.tmp" was typed as a name once: that invoice's own file is "Draft.tmp.pdf".
    add_entry(case_id, "01-02-2026", "1");
    const CreatedInvoice archived = create(request("100", "Draft.tmp"));
    ASSERT_EQ(archived.pdf_path.filename(), "Draft.tmp.pdf");
    add_entry(case_id, "01-03-2026", "1");
    // The temporary name for "Draft" is "Draft.tmp.pdf", the archived invoice's own file, so
    // creation must stop with BlockedPdfNameError and leave that file untouched.
    InvoiceRequest draft = request("100", "Draft");
    draft.logger = &logger;
    const std::string rows = billing_rows(*db);
    try {
        create(draft);
        ADD_FAILURE() << "created over an archived invoice's file";
    } catch (const BlockedPdfNameError& e) {
        EXPECT_EQ(
            std::string(e.what()),
            "The invoice could not be created: the file 'Draft.tmp.pdf' in this case's invoice folder is "
            "the PDF of an archived invoice. Choose a different filename.");
    }
    EXPECT_EQ(read_file(archived.pdf_path), "PDF INV-2026-0002");
    EXPECT_EQ(billing_rows(*db), rows);
    EXPECT_NE(read_file(dir.path() / "application.log")
                  .find("WARNING Invoice temporary file blocked operation=INVOICE_CREATE reason=archived"),
              std::string::npos);
}

// The total the user confirmed is the total invoiced: entries saved or edited meanwhile (from
// Outlook, say) refuse the invoice instead of changing it unseen.
TEST_F(InvoiceCreationTest, RefusesWhenTheEntriesChangedAfterTheConfirmation) {
    const long long first = add_entry(case_id, "01-01-2026", "2");
    InvoiceRequest r = request("100");
    // The user confirmed one entry at 200. The entry added at 746 makes the set differ, so
    // creation refuses.
    r.confirmed_entry_ids = std::vector<long long>{first};
    r.confirmed_total = Decimal::from_text("200");
    const long long later = add_entry(case_id, "01-02-2026", "1");
    const std::string rows = billing_rows(*db);
    EXPECT_EQ(validation_failure(r), std::string(ENTRIES_CHANGED));
    r.confirmed_entry_ids = std::vector<long long>{first, later};
    // Both ids are now confirmed, but the invoice would total 2 × 100 + 1 × 100 = 300, not the
    // confirmed 200.
    EXPECT_EQ(validation_failure(r), std::string(ENTRIES_CHANGED));  // the total was 200
    EXPECT_EQ(billing_rows(*db), rows);
    r.confirmed_total = Decimal::from_text("300.00");
    // Matching ids and total "300.00" succeed, and no number was used up by the refusals.
    EXPECT_EQ(create(r).invoice_number, "INV-2026-0001");
}
