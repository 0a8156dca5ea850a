#include "app/billing_self_check.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "app/app_context.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/workspace_wiring.h"
#include "common/app_log.h"
#include "common/database.h"
#include "common/errors.h"
#include "common/path_text.h"
#include "invoicing/invoice_creation.h"
#include "invoicing/invoice_letterhead.h"
#include "invoicing/invoice_records.h"
#include "platform/desktop.h"
#include "records/cases.h"
#include "records/schema.h"
#include "records/ui/cases_workspace.h"
#include "records/workflow_validation.h"
#include "ui/scripted_prompts.h"
#include "workspace/ui/case_workspace_lifecycle.h"
#include "workspace/ui/case_workspace_tabs.h"
#include "workspace/ui/case_workspace_window.h"

namespace qv::app {

namespace fs = std::filesystem;

namespace {

constexpr char SELF_CHECK_ARGUMENT[] = "--billing-integrity-smoke";

// Check failures carry what was expected; they never reach the user's log.
class CheckFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void expect(bool condition, const std::string& what) {
    if (!condition) {
        throw CheckFailed(what);
    }
}

// Files are never opened: the check only records which one would have been.
class RecordingDesktop final : public platform::Desktop {
public:
    bool open_path(const fs::path& path) override {
        opened.push_back(path);
        return true;
    }
    bool open_url(const std::string&) override { return true; }
    std::vector<fs::path> opened;
};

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
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::absolute(requested, ec), ec);
    expect(!ec && !folder.empty(), "the scratch path cannot be resolved");
    const fs::path user = fs::weakly_canonical(user_data_folder, ec);
    expect(ec || (!is_within(folder, user) && !is_within(user, folder)),
           "the scratch folder must lie outside the application data folder");
    if (fs::exists(fs::symlink_status(folder, ec))) {
        expect(fs::is_directory(fs::symlink_status(folder, ec)), "the scratch path is not a folder");
        const bool empty = fs::is_empty(folder, ec);
        expect(empty || fs::exists(folder / SCRATCH_MARKER),
               "the folder holds other files and is not a scratch folder");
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
    std::FILE* marker = std::fopen((folder / SCRATCH_MARKER).c_str(), "wb");
    expect(marker != nullptr, "the scratch folder is not writable");
    std::fclose(marker);
    return folder;
}

struct Scratch {
    fs::path folder;
    long long case_id = 0;
    std::vector<long long> valid_entries;
    long long invalid_entry = 0;
    AppContext context;
    ui::ScriptedPrompts prompts;
    RecordingDesktop* desktop = nullptr;
    case_workspace_window::CaseWorkspaceContext* workspace = nullptr;
    std::vector<std::string> unexpected;
};

std::string invoice_rows(SQLite::Database& db) {
    return std::to_string(db.execAndGet("SELECT COUNT(*) FROM invoices").getInt64()) + "/" +
           std::to_string(db.execAndGet("SELECT COUNT(*) FROM invoice_items").getInt64()) + "/" +
           std::to_string(
               db.execAndGet("SELECT COUNT(*) FROM time_entries WHERE invoice_id IS NOT NULL").getInt64());
}

void check_database(Scratch& s) {
    s.context.database_file = s.folder / "pellamon.db";
    s.context.db = db::open_connection(s.context.database_file);
    schema::initialize_database(*s.context.db);
    expect(s.context.db->tableExists("invoices") && s.context.db->tableExists("invoice_items"),
           "the schema has no invoice tables");
}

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
    s.invalid_entry = db.getLastInsertRowid();
    transaction.commit();
    expect(cases::get_time_entries_for_case(db, s.case_id).size() == 3,
           "the case does not list its three entries");
}

void check_invalid_value_excluded(Scratch& s) {
    const auto entries = invoicing::eligible_uninvoiced_entries(*s.context.db, s.case_id);
    expect(entries.eligible.size() == 2, "two entries should be eligible");
    expect(entries.invalid_entry_ids == std::vector<long long>{s.invalid_entry},
           "the text hours should be excluded by id");
    expect(entries.eligible[0].hours == Decimal::from_text("1.25"), "stored hours changed on the way");
}

void check_rate_and_amount_bounds(Scratch& s) {
    using workflow_validation::validated_currency;
    const auto refused = [](const workflow_validation::NumericInput& value) {
        try {
            validated_currency(value, false, "Hourly rate");
        } catch (const ValidationError&) {
            return true;
        }
        return false;
    };
    expect(!refused(std::string("1000000000")) && !refused(0.0),
           "rates 0 and 1,000,000,000 must be accepted");
    expect(refused(std::string("1000000000.01")) && refused(-0.01) && refused(std::string("abc")),
           "rates above 1,000,000,000, below 0 or not numbers must be refused");

    // 1.25 hours at the highest rate is an amount above the bound: refused with nothing written.
    const std::string before = invoice_rows(*s.context.db);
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
        amount_refused = std::string(e.what()).find("Invoice item amount") != std::string::npos;
    }
    expect(amount_refused, "an item amount above 1,000,000,000 must be refused");
    expect(invoice_rows(*s.context.db) == before, "a refused invoice wrote rows");
    std::error_code ec;
    expect(!fs::exists(s.folder / "Invoices" / ("case-" + std::to_string(s.case_id)) / "Bound.pdf", ec),
           "a refused invoice left a PDF");
}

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
    s.workspace->report_unexpected = [&s](const std::string& code) { s.unexpected.push_back(code); };
    c.main_window->cases_workspace()->load_cases();
}

case_workspace_window::CaseWorkspaceWindow* open_from_cases_page(Scratch& s) {
    records_ui::CasesWorkspace* cases = s.context.main_window->cases_workspace();
    expect(cases->select_case(s.case_id), "the Cases page does not list the case");
    cases->view_button()->click();
    return s.context.case_workspace_registry->get_valid(s.case_id);
}

void close_window(case_workspace_window::CaseWorkspaceWindow* window) {
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void check_invoice_with_pdf(Scratch& s) {
    auto* window = open_from_cases_page(s);
    expect(window != nullptr, "the case workspace did not open");
    window->tabs()->setCurrentIndex(case_workspace_window::CaseWorkspaceWindow::BILLING);
    QCoreApplication::processEvents();  // the warning about the invalid entry
    s.prompts.clear();
    s.prompts.push_question(true);  // leave the invalid entry out
    s.prompts.push_text("150");
    s.prompts.push_text("Self-Check Invoice");
    window->billing_tab()->create_button()->click();
    expect(!s.prompts.shown().empty() && s.prompts.last().title == "Invoice Created",
           "the invoice flow did not end with \"Invoice Created\"");

    SQLite::Database& db = *s.context.db;
    SQLite::Statement invoice(db, "SELECT id, total, pdf_path FROM invoices WHERE case_id = ?");
    invoice.bind(1, static_cast<int64_t>(s.case_id));
    expect(invoice.executeStep(), "no invoice row was stored");
    const long long invoice_id = invoice.getColumn(0).getInt64();
    expect(invoice.getColumn(1).getString() == "262.5", "the total is not 1.25 h + 0.5 h at 150.00 = 262.50");
    const fs::path pdf = path_text::from_utf8(invoice.getColumn(2).getString());
    std::error_code ec;
    expect(fs::is_regular_file(pdf, ec) && fs::file_size(pdf, ec) > 100, "the invoice PDF was not written");
    std::FILE* file = std::fopen(pdf.c_str(), "rb");
    char head[5] = {};
    const bool read = file != nullptr && std::fread(head, 1, sizeof head, file) == sizeof head;
    if (file != nullptr) {
        std::fclose(file);
    }
    expect(read && std::string(head, 5) == "%PDF-", "the invoice file is not a PDF");
    expect(db.execAndGet("SELECT COUNT(*) FROM time_entries WHERE invoice_id = " + std::to_string(invoice_id))
                   .getInt() == 2,
           "the two valid entries are not linked to the invoice");
    SQLite::Statement junk(db, "SELECT invoice_id IS NULL FROM time_entries WHERE id = ?");
    junk.bind(1, static_cast<int64_t>(s.invalid_entry));
    expect(junk.executeStep() && junk.getColumn(0).getInt() == 1, "the invalid entry was invoiced");

    // Opened from the Billing tab's history, the archived file is the one handed to the desktop.
    expect(window->invoice_table()->rowCount() == 1, "the Billing tab does not list the invoice");
    window->invoice_table()->setCurrentCell(0, 1);
    window->billing_tab()->open_pdf_button()->click();
    expect(s.desktop->opened.size() == 1 && fs::equivalent(s.desktop->opened[0], pdf, ec),
           "Open PDF did not open the archived file");
    close_window(window);
}

void check_integrity_record(Scratch& s) {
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
    struct Check {
        const char* name;
        std::function<void(Scratch&)> run;
    };
    const Check checks[] = {
        {"scratch data folder",
         [&](Scratch& scratch) {
             scratch.folder = prepare_scratch_folder(path_text::from_qstring(path), app.app_data_directory);
         }},
        {"database and schema", check_database},
        {"case and time entries", check_case_and_entries},
        {"invalid stored hours excluded", check_invalid_value_excluded},
        {"rate and amount bounds", check_rate_and_amount_bounds},
        {"main window", build_main_window},
        {"invoice with PDF from the case workspace", check_invoice_with_pdf},
        {"billing integrity record", check_integrity_record},
        {"case workspace registry", check_workspace_registry},
        {"table accessible names", check_table_names},
    };
    bool passed = true;
    for (const auto& check : checks) {
        if (!passed) {
            out << "SKIP " << check.name << '\n';
            continue;
        }
        try {
            check.run(s);
            expect(s.unexpected.empty(),
                   "unexpected failure under " + (s.unexpected.empty() ? "" : s.unexpected[0]));
            out << "PASS " << check.name << '\n';
        } catch (const std::exception& e) {
            passed = false;
            out << "FAIL " << check.name << ": " << e.what() << '\n';
        }
        out.flush();
    }
    if (s.context.main_window != nullptr) {
        delete s.context.main_window;
        s.context.main_window = nullptr;
    }
    s.context.db.reset();
    out << (passed ? "Billing self-check passed." : "Billing self-check failed.") << std::endl;
    return passed ? 0 : 2;
}

void add_billing_self_check(StartupOptions& options) {
    if (options.arguments.contains(SELF_CHECK_ARGUMENT) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    options.hooks.billing_self_check = [](AppContext& app, const QString& path) {
        return run_billing_self_check(app, path, std::cout);
    };
}

}  // namespace qv::app
