/*
 * Runs the billing self-check as a fixed list of checks, in order, against one Scratch that each
 * check fills for the ones after it. The checks build a scratch folder and database, add a case
 * with two valid entries and one entry whose hours are text, and test the bounds and money rules.
 * They then build a real main window whose prompts and dialogs are scripted, create an invoice
 * from the Billing tab, and verify what was stored, shown, confirmed and printed. Every failure is
 * a CheckFailed thrown by expect. run_billing_self_check prints PASS, FAIL or SKIP per check and
 * skips the rest after a failing gating check.
 */
#include "app/billing_self_check.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "app/app_context.h"
#include "app/billing_self_check_pdf.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/workspace_wiring.h"
#include "common/app_log.h"
#include "common/database.h"
#include "common/errors.h"
#include "common/path_text.h"
#include "invoicing/invoice_amounts.h"
#include "invoicing/invoice_creation.h"
#include "invoicing/invoice_letterhead.h"
#include "invoicing/invoice_records.h"
#include "invoicing/money_format.h"
#include "platform/desktop.h"
#include "records/cases.h"
#include "records/schema.h"
#include "records/ui/cases_workspace.h"
#include "records/ui/money_field.h"
#include "records/workflow_validation.h"
#include "ui/scripted_prompts.h"
#include "workspace/ui/case_invoice_flow.h"
#include "workspace/ui/case_workspace_lifecycle.h"
#include "workspace/ui/case_workspace_tabs.h"
#include "workspace/ui/case_workspace_window.h"
#include "workspace/ui/invoice_preview.h"
#include "workspace/ui/invoice_rate_dialog.h"

namespace qv::app {

namespace fs = std::filesystem;

namespace {

// When this argument is present, add_billing_self_check switches Qt to the offscreen platform.
constexpr char SELF_CHECK_ARGUMENT[] = "--billing-integrity-smoke";

// Check failures carry what was expected; they never reach the user's log.
class CheckFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message becomes the FAIL reason that the run loop prints from e.what().
void expect(bool condition, const std::string& what) {
    if (!condition) {
        throw CheckFailed(what);
    }
}

// Files are never opened: the check only records which one would have been.
class RecordingDesktop final : public platform::Desktop {
public:
    // Reports success, so the Open PDF flow carries on as if a viewer had opened the file;
    // check_invoice_with_pdf later compares opened[0] with the stored PDF path.
    bool open_path(const fs::path& path) override {
        opened.push_back(path);
        return true;
    }
    bool open_url(const std::string&) override { return true; }
    std::vector<fs::path> opened;
};

// A component-wise prefix test: /a/b/c is within /a/b, but /a/bc is not, because "bc" differs from
// "b", where a plain string prefix test would match. Equal paths count as within, and an empty
// outer matches anything.
bool is_within(const fs::path& inner, const fs::path& outer) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) {
            return false;
        }
    }
    return true;
}

// Makes `path` a clean scratch folder: created when missing, emptied of an earlier run's files when
// it carries the marker, refused otherwise.
fs::path prepare_scratch_folder(const fs::path& requested, const fs::path& user_data_folder) {
    // absolute and weakly_canonical share one error code, checked once; resolving `..` and the
    // links in existing parts keeps the comparison below from being misled by spelling.
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::absolute(requested, ec), ec);
    expect(!ec && !folder.empty(), "the scratch path cannot be resolved");
    const fs::path user = fs::weakly_canonical(user_data_folder, ec);
    // Tested both ways, so neither a scratch folder inside the data folder nor one that contains
    // it (whose contents the removals below would touch) is accepted; when the data folder cannot
    // be resolved, ec is set and the overlap is not tested.
    expect(ec || (!is_within(folder, user) && !is_within(user, folder)),
           "the scratch folder must lie outside the application data folder");
    // symlink_status looks at a link itself rather than its target, so a link to a folder is not a
    // directory here and is refused on the next line.
    if (fs::exists(fs::symlink_status(folder, ec))) {
        expect(fs::is_directory(fs::symlink_status(folder, ec)), "the scratch path is not a folder");
        const bool empty = fs::is_empty(folder, ec);
        // An existing folder is reused only when it is empty or carries the marker of an earlier
        // run, so the removals below only ever run in such a folder.
        expect(empty || fs::exists(folder / SCRATCH_MARKER),
               "the folder holds other files and is not a scratch folder");
        // The database with its WAL, shared-memory and journal companions, plus the Invoices and
        // Logs folders, are what an earlier run leaves behind; errors are ignored because the
        // files may not exist.
        for (const char* name :
             {"pellamon.db", "pellamon.db-wal", "pellamon.db-shm", "pellamon.db-journal"}) {
            fs::remove(folder / name, ec);
        }
        fs::remove_all(folder / "Invoices", ec);
        fs::remove_all(folder / "Logs", ec);
    } else {
        fs::create_directories(folder, ec);
        expect(!ec, "the scratch folder cannot be created");
    }
    // fstream takes the path itself, which is wide on Windows.
    std::ofstream marker(folder / SCRATCH_MARKER, std::ios::binary);
    // Writing the marker both proves the folder is writable and lets the next run recognise the
    // folder and reuse it.
    expect(marker.is_open(), "the scratch folder is not writable");
    return folder;
}

// The state carried through every check; later checks read the ids, paths and captured texts that
// earlier ones stored, so the order of checks[] matters. desktop is owned by context.desktop and
// workspace comes from connect_case_workspace; neither is owned here.
struct Scratch {
    fs::path folder;
    long long case_id = 0;
    std::vector<long long> valid_entries;
    // Row id of the entry whose hours are text, which every later check expects to be left out and
    // named.
    long long invalid_entry = 0;
    AppContext context;
    ui::ScriptedPrompts prompts;
    RecordingDesktop* desktop = nullptr;
    case_workspace_window::CaseWorkspaceContext* workspace = nullptr;
    // Codes passed to the workspace's report_unexpected hook; the run loop fails the current check
    // while this is non-empty.
    std::vector<std::string> unexpected;
    long long invoice_id = 0;
    fs::path invoice_pdf;
    QString billing_tab_total;  // as the Billing tab showed it
    QString confirmation;       // the figures the user confirmed
};

// What a bookkeeper works out by hand for the invoice the check creates: 1.25 h and 0.5 h at
// 33.33 an hour. 0.5 × 33.33 = 16.665 must round half-up to 16.67, and the total is the sum of
// the rounded items, not the rounded product of the hours.
constexpr char RATE_TYPED[] = "33,33";  // a comma before the cents, as many keyboards type it
// The value the dialog should read from RATE_TYPED, and the one that computed and stored rates are
// compared against.
constexpr char RATE[] = "33.33";
// hours and amount are compared as Decimals with what is computed and stored; shown_hours and
// shown_amount are the texts the PDF must print. The order follows the insertion order of the
// entries, which matches ORDER BY id in check_invoice_amounts.
struct ExpectedItem {
    const char* hours;
    const char* shown_hours;
    const char* amount;
    const char* shown_amount;
};
constexpr ExpectedItem EXPECTED_ITEMS[] = {
    {"1.25", "1.25", "41.66", "$41.66"},  // 41.6625
    {"0.5", "0.50", "16.67", "$16.67"},   // 16.665
};
// 41.66 + 16.67 = 58.33.
constexpr char EXPECTED_TOTAL[] = "58.33";
constexpr char EXPECTED_SHOWN_TOTAL[] = "$58.33";

// Stored numbers are read as text and parsed, so a value that is not a number fails the check and
// names `what`.
Decimal stored_decimal(const SQLite::Column& column, const std::string& what) {
    const auto value = Decimal::parse(column.getString());
    expect(value.has_value(), what + " is not a number");
    return *value;
}

// Counts as "invoices/items/linked entries", for example "0/0/0"; comparing the string before and
// after a refused invoice catches a partial write in any of the three tables.
std::string invoice_rows(SQLite::Database& db) {
    return std::to_string(db.execAndGet("SELECT COUNT(*) FROM invoices").getInt64()) + "/" +
           std::to_string(db.execAndGet("SELECT COUNT(*) FROM invoice_items").getInt64()) + "/" +
           std::to_string(
               db.execAndGet("SELECT COUNT(*) FROM time_entries WHERE invoice_id IS NOT NULL").getInt64());
}

// Every later check uses this connection through context.db.
void check_database(Scratch& s) {
    s.context.database_file = s.folder / "pellamon.db";
    s.context.db = db::open_connection(s.context.database_file);
    schema::initialize_database(*s.context.db);
    expect(s.context.db->tableExists("invoices") && s.context.db->tableExists("invoice_items"),
           "the schema has no invoice tables");
}

// All three inserts go in one transaction that is committed before the count. The third row is
// written in raw SQL so that its hours column holds the text 'not hours'.
void check_case_and_entries(Scratch& s) {
    SQLite::Database& db = *s.context.db;
    db::Transaction transaction(db);
    cases::CaseRecord record;
    record.name = "Self-Check Case";
    record.client_name = "Self-Check Client";
    s.case_id = cases::insert_case(db, record);
    s.valid_entries.push_back(
        cases::insert_time_entry(db, {s.case_id, "Email", "01-05-2026", 1.25, "Review"}));
    s.valid_entries.push_back(
        cases::insert_time_entry(db, {s.case_id, "Phone Call", "01-06-2026", 0.5, "Call"}));
    // An earlier release may have stored hours as text that is no number.
    SQLite::Statement junk(db,
                           "INSERT INTO time_entries (case_id, type, date, hours, memo) "
                           "VALUES (?, 'Other', '01-07-2026', 'not hours', 'Legacy')");
    junk.bind(1, static_cast<int64_t>(s.case_id));
    junk.exec();
    // The id of the text-hours row, as it was the last insert on this connection.
    s.invalid_entry = db.getLastInsertRowid();
    transaction.commit();
    expect(cases::get_time_entries_for_case(db, s.case_id).size() == 3,
           "the case does not list its three entries");
}

// The case's uninvoiced entries must split into two eligible and the text-hours one reported by
// id; the 1.25 passed in as a double must come back as exactly the Decimal 1.25.
void check_invalid_value_excluded(Scratch& s) {
    const auto entries = invoicing::eligible_uninvoiced_entries(*s.context.db, s.case_id);
    expect(entries.eligible.size() == 2, "two entries should be eligible");
    expect(entries.invalid_entry_ids == std::vector<long long>{s.invalid_entry},
           "the text hours should be excluded by id");
    expect(entries.eligible[0].hours == Decimal::from_text("1.25"), "stored hours changed on the way");
}

void check_rate_and_amount_bounds(Scratch& s) {
    using workflow_validation::validated_currency;
    // Only a ValidationError counts as refused; any other exception propagates and fails the whole
    // check.
    const auto refused = [](const workflow_validation::NumericInput& value) {
        try {
            validated_currency(value, false, "Hourly rate");
        } catch (const ValidationError&) {
            return true;
        }
        return false;
    };
    // Together these make the rate bound inclusive at both ends: 0 and 1,000,000,000 pass, while
    // 0.01 beyond either end, or text, is refused.
    expect(!refused(std::string("1000000000")) && !refused(0.0),
           "rates 0 and 1,000,000,000 must be accepted");
    expect(refused(std::string("1000000000.01")) && refused(-0.01) && refused(std::string("abc")),
           "rates above 1,000,000,000, below 0 or not numbers must be refused");

    // 1.25 hours at the highest rate is an amount above the bound: refused with nothing written.
    const std::string before = invoice_rows(*s.context.db);
    // A request built as the flow builds one, at the highest accepted rate: 1.25 × 1,000,000,000 =
    // 1,250,000,000 is above the bound, so the rate passes and the item amount must be what is
    // refused.
    invoicing::InvoiceRequest request;
    request.case_record = *cases::get_case_record(*s.context.db, s.case_id);
    request.hourly_rate = std::string("1000000000");
    request.heading =
        invoice_letterhead::serialize_letterhead(invoice_letterhead::default_invoice_letterhead());
    request.requested_filename = "Bound";
    request.invoice_root = s.folder / "Invoices";
    SystemClock clock;
    bool amount_refused = false;
    try {
        invoicing::create_invoice_record(*s.context.db, request, clock);
    } catch (const ValidationError& e) {
        // Only a refusal whose message names the item amount counts; a refusal for another reason
        // leaves amount_refused false.
        amount_refused = std::string(e.what()).find("Invoice item amount") != std::string::npos;
    }
    expect(amount_refused, "an item amount above 1,000,000,000 must be refused");
    expect(invoice_rows(*s.context.db) == before, "a refused invoice wrote rows");
    std::error_code ec;
    // A refused invoice must leave no file where the invoice would have gone,
    // Invoices/case-<id>/Bound.pdf.
    expect(!fs::exists(s.folder / "Invoices" / ("case-" + std::to_string(s.case_id)) / "Bound.pdf", ec),
           "a refused invoice left a PDF");
}

// The arithmetic and the formatting every invoice relies on, before any is created.
void check_money_rules(Scratch&) {
    // Computed through item_amount without any UI. Both the Decimal value and its to_string text
    // must match, so an equal value written differently still fails.
    const Decimal rate = Decimal::from_text(RATE);
    for (const auto& item : EXPECTED_ITEMS) {
        const Decimal amount = invoicing::item_amount(Decimal::from_text(item.hours), rate);
        expect(amount == Decimal::from_text(item.amount) && amount.to_string() == item.amount,
               std::string(item.hours) + " h x " + RATE + " should be " + item.amount + ", not " +
                   amount.to_string());
    }
    // 16.665 checks that formatting also rounds half-up, 0 that cents are always printed, and the
    // large values that thousands are separated.
    const struct {
        const char* amount;
        const char* shown;
    } formats[] = {
        {"1234.5", "$1,234.50"}, {"16.665", "$16.67"}, {"0", "$0.00"}, {"1000000000", "$1,000,000,000.00"}};
    for (const auto& format : formats) {
        const std::string shown = money_format::format_money(Decimal::from_text(format.amount));
        expect(shown == format.shown,
               std::string(format.amount) + " should show as " + format.shown + ", not " + shown);
    }
    expect(money_format::format_hours(Decimal::from_text("0.5")) == "0.50", "0.5 hours should show as 0.50");
}

// Wires an AppContext as start-up would, but with the scratch folder, a recording desktop and
// scripted prompts. context.desktop owns the desktop, and s.desktop keeps a pointer for
// inspection. main_window is a raw new that run_billing_self_check deletes.
void build_main_window(Scratch& s) {
    AppContext& c = s.context;
    c.app_data_directory = s.folder;
    c.beta_settings_file = s.folder / "beta_settings.json";
    c.logger = std::make_unique<app_log::Logger>();
    c.logger->configure_rotating_logging(s.folder);
    c.clock = std::make_unique<SystemClock>();
    auto desktop = std::make_unique<RecordingDesktop>();
    s.desktop = desktop.get();
    c.desktop = std::move(desktop);
    c.prompts = &s.prompts;
    c.case_workspace_registry = std::make_unique<case_workspace_lifecycle::CaseWorkspaceRegistry>();
    c.main_window = new MainWindow(c);
    s.workspace = &connect_case_workspace(c);
    s.workspace->letterhead = []() {
        return invoice_letterhead::serialize_letterhead(invoice_letterhead::default_invoice_letterhead());
    };
    // Captures s by reference; run_billing_self_check deletes the main window before s goes out of
    // scope.
    s.workspace->report_unexpected = [&s](const std::string& code) { s.unexpected.push_back(code); };
    // The rate is typed into the real rate field, as a user with a comma keyboard would.
    s.workspace->run_dialog = [](QDialog& dialog) {
        auto* rate = dynamic_cast<case_invoice_flow::InvoiceRateDialog*>(&dialog);
        expect(rate != nullptr, "the invoice flow asked for something other than the rate");
        rate->rate_field()->setText(RATE_TYPED);
        rate->buttons()->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    };
    // Fills the Cases page so that select_case can find the case.
    c.main_window->cases_workspace()->load_cases();
}

// Opens the workspace the way a user does, by selecting and clicking View; returns the registry's
// window for the case, or nullptr.
case_workspace_window::CaseWorkspaceWindow* open_from_cases_page(Scratch& s) {
    records_ui::CasesWorkspace* cases = s.context.main_window->cases_workspace();
    expect(cases->select_case(s.case_id), "the Cases page does not list the case");
    cases->view_button()->click();
    return s.context.case_workspace_registry->get_valid(s.case_id);
}

// A closed window may only have its deletion posted; delivering DeferredDelete events now lets the
// next step see it gone, which the QPointer test in check_workspace_registry relies on.
void close_window(case_workspace_window::CaseWorkspaceWindow* window) {
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Switching to Billing posts the warning about the invalid entry, and processEvents shows it.
// Clearing the prompts afterwards leaves only the invoice flow's prompts scripted and recorded.
// The queued answers are consumed in order: yes to leaving the invalid entry out, the file name,
// then Create in the preview.
void check_invoice_with_pdf(Scratch& s) {
    auto* window = open_from_cases_page(s);
    expect(window != nullptr, "the case workspace did not open");
    window->tabs()->setCurrentIndex(case_workspace_window::CaseWorkspaceWindow::BILLING);
    QCoreApplication::processEvents();  // the warning about the invalid entry
    s.prompts.clear();
    s.prompts.push_question(true);  // leave the invalid entry out
    s.prompts.push_text("Self-Check Invoice");
    s.prompts.push_button(invoice_preview::CREATE);
    window->billing_tab()->create_button()->click();
    expect(!s.prompts.shown().empty() && s.prompts.last().title == "Invoice Created",
           "the invoice flow did not end with \"Invoice Created\"");
    // When several confirmations were shown, the last one is kept for check_confirmation.
    for (const auto& shown : s.prompts.shown()) {
        if (shown.title == "Confirm Invoice") {
            s.confirmation = shown.informative_text;
        }
    }

    SQLite::Database& db = *s.context.db;
    // The refused bound invoice wrote no row, so the row stepped to here is the one this flow
    // created.
    SQLite::Statement invoice(db, "SELECT id, pdf_path FROM invoices WHERE case_id = ?");
    invoice.bind(1, static_cast<int64_t>(s.case_id));
    expect(invoice.executeStep(), "no invoice row was stored");
    s.invoice_id = invoice.getColumn(0).getInt64();
    // pdf_path is stored as UTF-8 text and converted back to a path.
    s.invoice_pdf = path_text::from_utf8(invoice.getColumn(1).getString());
    std::error_code ec;
    expect(fs::is_regular_file(s.invoice_pdf, ec) && fs::file_size(s.invoice_pdf, ec) > 100,
           "the invoice PDF was not written");
    std::ifstream file(s.invoice_pdf, std::ios::binary);
    char head[5] = {};
    const bool read = file.read(head, sizeof head) && file.gcount() == sizeof head;
    expect(read && std::string(head, 5) == "%PDF-", "the invoice file is not a PDF");
    // Both valid entries must point at the invoice, while the text-hours entry keeps invoice_id
    // NULL.
    expect(
        db.execAndGet("SELECT COUNT(*) FROM time_entries WHERE invoice_id = " + std::to_string(s.invoice_id))
                .getInt() == 2,
        "the two valid entries are not linked to the invoice");
    SQLite::Statement junk(db, "SELECT invoice_id IS NULL FROM time_entries WHERE id = ?");
    junk.bind(1, static_cast<int64_t>(s.invalid_entry));
    expect(junk.executeStep() && junk.getColumn(0).getInt() == 1, "the invalid entry was invoiced");

    // The Billing tab's history, as the user reads it, and the archived file opened from it.
    expect(window->invoice_table()->rowCount() == 1, "the Billing tab does not list the invoice");
    // Column 4 of the history row is the total as displayed; it is checked later by the non-gating
    // check_billing_tab_total.
    s.billing_tab_total = window->invoice_table()->text(0, 4);
    // Open PDF acts on the selected row. fs::equivalent compares the file itself, so two spellings
    // of the same path still pass.
    window->invoice_table()->setCurrentCell(0, 1);
    window->billing_tab()->open_pdf_button()->click();
    expect(s.desktop->opened.size() == 1 && fs::equivalent(s.desktop->opened[0], s.invoice_pdf, ec),
           "Open PDF did not open the archived file");
    close_window(window);
}

// The stored invoice checked as a bookkeeper would: each item, the sum, the number.
void check_invoice_amounts(Scratch& s) {
    // Items are read in id order and matched with EXPECTED_ITEMS in turn; the index test fails on
    // an extra item before the array is read out of range.
    SQLite::Database& db = *s.context.db;
    SQLite::Statement items(db,
                            "SELECT hours, rate_snapshot, amount_snapshot FROM invoice_items "
                            "WHERE invoice_id = ? ORDER BY id");
    items.bind(1, static_cast<int64_t>(s.invoice_id));
    Decimal sum = Decimal(0);
    std::size_t index = 0;
    while (items.executeStep()) {
        expect(index < std::size(EXPECTED_ITEMS), "the invoice holds more items than entries");
        const ExpectedItem& expected = EXPECTED_ITEMS[index++];
        const Decimal hours = stored_decimal(items.getColumn(0), "an item's hours");
        const Decimal rate = stored_decimal(items.getColumn(1), "an item's rate");
        const Decimal amount = stored_decimal(items.getColumn(2), "an item's amount");
        expect(
            hours == Decimal::from_text(expected.hours) && rate == Decimal::from_text(RATE),
            std::string("item ") + std::to_string(index) + " should be " + expected.hours + " h at " + RATE);
        expect(amount == Decimal::from_text(expected.amount), std::string(expected.hours) + " h x " + RATE +
                                                                  " was stored as " + amount.to_string() +
                                                                  ", not " + expected.amount);
        sum += amount;
    }
    expect(index == std::size(EXPECTED_ITEMS), "the invoice does not hold one item per valid entry");

    SQLite::Statement invoice(db,
                              "SELECT invoice_number, created_date, subtotal, tax, total FROM invoices "
                              "WHERE id = ?");
    invoice.bind(1, static_cast<int64_t>(s.invoice_id));
    expect(invoice.executeStep(), "the invoice row is gone");
    const Decimal subtotal = stored_decimal(invoice.getColumn(2), "the subtotal");
    const Decimal tax = stored_decimal(invoice.getColumn(3), "the tax");
    const Decimal total = stored_decimal(invoice.getColumn(4), "the total");
    // The subtotal must be the sum of the stored, already rounded amounts (41.66 + 16.67 = 58.33),
    // with zero tax and the total equal to it.
    expect(subtotal == sum,
           "the subtotal " + subtotal.to_string() + " is not the sum of the items " + sum.to_string());
    expect(tax.is_zero() && total == subtotal, "the total is not the subtotal without tax");
    expect(total == Decimal::from_text(EXPECTED_TOTAL),
           "the total is " + total.to_string() + ", not " + EXPECTED_TOTAL);

    const QString number = QString::fromStdString(invoice.getColumn(0).getString());
    const QString created = QString::fromStdString(invoice.getColumn(1).getString());
    // Four digits of year, then a sequence of at least four digits.
    const auto match = QRegularExpression("^INV-(\\d{4})-(\\d{4,})$").match(number);
    expect(match.hasMatch(), "the invoice number " + number.toStdString() + " is not INV-yyyy-nnnn");
    const QDate date = QDate::fromString(created, Qt::ISODate);
    // A length of 10 on top of a valid ISO date pins the form yyyy-MM-dd.
    expect(date.isValid() && created.size() == 10, "the invoice date is not yyyy-MM-dd");
    // The number's year must match both the created date and today's year, and in the fresh
    // scratch database the sequence must start at 0001.
    expect(match.captured(1).toInt() == date.year() && date.year() == QDate::currentDate().year(),
           "the invoice number's year is not the year it was created");
    expect(match.captured(2) == "0001", "the first invoice of the year is not number 0001");
}

void check_confirmation(Scratch& s) {
    expect(!s.confirmation.isEmpty(), "the invoice was created without a confirmation");
    // Two entries, 1.25 + 0.5 = 1.75 hours, the rate typed as "33,33" shown as $33.33, the total
    // $58.33, and ".pdf" appended to the typed name.
    const QString expected =
        QString("Time entries: 2\nTotal hours: 1.75\nHourly rate: $33.33\nTotal amount: ") +
        EXPECTED_SHOWN_TOTAL + "\nFile name: Self-Check Invoice.pdf";
    const auto one_line = [](QString text) { return text.replace('\n', "; ").toStdString(); };
    expect(s.confirmation == expected,
           "the confirmation reads \"" + one_line(s.confirmation) + "\", not \"" + one_line(expected) + "\"");
}

void check_billing_tab_total(Scratch& s) {
    expect(s.billing_tab_total == EXPECTED_SHOWN_TOTAL,
           "the Billing tab shows " + s.billing_tab_total.toStdString() + ", not " + EXPECTED_SHOWN_TOTAL);
}

// What the client reads: the PDF's own text, read back from the written file.
void check_pdf_text(Scratch& s) {
    // follows requires the label to be immediately followed by the value in shown order; count
    // matches whole strings only.
    const std::vector<std::string> texts = pdf_shown_texts(s.invoice_pdf);
    const auto follows = [&texts](const std::string& label, const std::string& value) {
        for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
            if (texts[i] == label && texts[i + 1] == value) {
                return true;
            }
        }
        return false;
    };
    const auto count = [&texts](const std::string& text) {
        return std::count(texts.begin(), texts.end(), text);
    };
    expect(follows("Grand Total", EXPECTED_SHOWN_TOTAL),
           std::string("the PDF does not read \"Grand Total ") + EXPECTED_SHOWN_TOTAL + "\"");
    expect(follows("Subtotal", EXPECTED_SHOWN_TOTAL) && follows("Tax", "$0.00"),
           std::string("the PDF does not read \"Subtotal ") + EXPECTED_SHOWN_TOTAL + "\" and \"Tax $0.00\"");
    // Each item amount must appear exactly once, and its hours at least once.
    for (const auto& item : EXPECTED_ITEMS) {
        expect(count(item.shown_amount) == 1 && count(item.shown_hours) >= 1,
               std::string("the PDF does not print the item of ") + item.shown_hours + " h at " +
                   item.shown_amount);
    }
    // The rate must appear exactly once per item, twice here.
    expect(count("$33.33") == static_cast<long>(std::size(EXPECTED_ITEMS)),
           "the PDF does not print the rate $33.33 on every item");
}

void check_integrity_record(Scratch& s) {
    // The scan covers the whole database: exactly the one text-hours entry, no bad rates or
    // amounts, and none of the invoice items just created.
    const auto integrity = invoicing::billing_numeric_integrity(*s.context.db);
    expect(integrity.invalid_hour_count == 1 && integrity.invalid_rate_count == 0 &&
               integrity.invalid_amount_count == 0,
           "the integrity counts should be 1 invalid hour value and nothing else");
    expect(integrity.invalid_time_entry_ids == std::vector<long long>{s.invalid_entry},
           "the integrity record does not name the invalid entry");
    expect(integrity.invalid_invoice_item_ids.empty(), "invoice items fail their own checks");
}

void check_workspace_registry(Scratch& s) {
    auto& registry = *s.context.case_workspace_registry;
    // Two rounds show that reopening after a close gets a fresh window registered again. Opening
    // twice must return the same window. After close(), the registry stops handing the window out
    // and refresh_workspace_tabs returns false even before deletion; close_window then deletes it.
    for (int round = 1; round <= 2; ++round) {
        auto* first = open_from_cases_page(s);
        auto* again = open_from_cases_page(s);
        expect(first != nullptr && first == again, "opening the case twice built two windows");
        expect(registry.live_case_ids() == std::vector<long long>{s.case_id},
               "the registry does not list the case once");
        QPointer<case_workspace_window::CaseWorkspaceWindow> guarded(first);
        first->close();
        expect(registry.get_valid(s.case_id) == nullptr, "a closing window is still handed out");
        expect(!first->refresh_workspace_tabs(), "a closing window still refreshes");
        close_window(first);
        expect(guarded.isNull(), "the closed window was not deleted");
        expect(registry.live_case_ids().empty(), "the registry still lists a closed window");
    }
}

// A workspace is opened so that its tables exist when they are searched for. Every QTableView
// under the main window must have a non-blank accessible name, and the workspace itself must hold
// three.
void check_table_names(Scratch& s) {
    auto* window = open_from_cases_page(s);
    expect(window != nullptr, "the case workspace did not open");
    const QList<QTableView*> tables = s.context.main_window->findChildren<QTableView*>();
    expect(!tables.empty(), "no tables were found");
    int unnamed = 0;
    for (QTableView* table : tables) {
        unnamed += table->accessibleName().trimmed().isEmpty() ? 1 : 0;
    }
    expect(window->findChildren<QTableView*>().size() == 3, "the workspace should hold three tables");
    expect(unnamed == 0, std::to_string(unnamed) + " table(s) without an accessible name");
    close_window(window);
}

}  // namespace

int run_billing_self_check(AppContext& app, const QString& path, std::ostream& out) {
    Scratch s;
    // A check that fails with `gates` set leaves nothing for the later ones to work on, so they
    // are skipped; the others only report, so one money fault shows in every place it reaches.
    struct Check {
        // Printed after PASS, FAIL or SKIP.
        const char* name;
        std::function<void(Scratch&)> run;
        // When true, a failure makes every later check print SKIP.
        bool gates = true;
    };
    const Check checks[] = {
        {"scratch data folder",
         [&](Scratch& scratch) {
             // The folder is resolved against the running application's data folder, which the
             // scratch folder must stay clear of; the checks themselves use s.context, not `app`.
             scratch.folder = prepare_scratch_folder(path_text::from_qstring(path), app.app_data_directory);
         }},
        {"database and schema", check_database},
        {"case and time entries", check_case_and_entries},
        {"invalid stored hours excluded", check_invalid_value_excluded},
        {"rate and amount bounds", check_rate_and_amount_bounds},
        {"money rounding and formatting", check_money_rules, false},
        {"main window", build_main_window},
        {"invoice with PDF from the case workspace", check_invoice_with_pdf},
        {"confirmation before creating", check_confirmation, false},
        {"invoice items, subtotal and number", check_invoice_amounts, false},
        {"Billing tab total", check_billing_tab_total, false},
        {"invoice PDF text", check_pdf_text, false},
        {"billing integrity record", check_integrity_record, false},
        {"case workspace registry", check_workspace_registry},
        {"table accessible names", check_table_names},
    };
    bool passed = true;
    bool blocked = false;
    // Once a gating check has failed, each remaining check prints SKIP without running.
    for (const auto& check : checks) {
        if (blocked) {
            out << "SKIP " << check.name << '\n';
            continue;
        }
        try {
            check.run(s);
            // A check also fails when an unexpected failure was reported while it ran, and the
            // first code is named. The list is never cleared, so a reported code also fails every
            // later check that runs.
            expect(s.unexpected.empty(),
                   "unexpected failure under " + (s.unexpected.empty() ? "" : s.unexpected[0]));
            out << "PASS " << check.name << '\n';
        } catch (const std::exception& e) {
            passed = false;
            // Any failure clears passed; only a gating failure blocks the rest.
            blocked = check.gates;
            out << "FAIL " << check.name << ": " << e.what() << '\n';
        }
        // Flushed after each check so that every line appears as the check finishes.
        out.flush();
    }
    // The window is deleted first and the connection closed next, both while s, which the
    // workspace hooks capture by reference, is still alive.
    if (s.context.main_window != nullptr) {
        delete s.context.main_window;
        s.context.main_window = nullptr;
    }
    s.context.db.reset();
    out << (passed ? "Billing self-check passed." : "Billing self-check failed.") << std::endl;
    return passed ? 0 : 2;
}

void add_billing_self_check(StartupOptions& options) {
    // Only set when the argument asks for it and no platform was chosen; Qt reads this variable
    // when the application object is constructed.
    if (options.arguments.contains(SELF_CHECK_ARGUMENT) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Installed whether or not the argument is present.
    options.hooks.billing_self_check = [](AppContext& app, const QString& path) {
        return run_billing_self_check(app, path, std::cout);
    };
}

}  // namespace qv::app
