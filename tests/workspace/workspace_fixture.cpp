/*
 * Builds a case workspace test bed: a temporary SQLite database with the schema, a rotating log
 * file, a page context, the Cases and Time Entries pages and a workspace context that all share
 * one dialog runner fed from dialog_script. Tests open windows through open, which uses the same
 * context and registry that the Cases page callbacks reach. The helpers insert rows with plain SQL
 * and read back table columns, shown prompts and the log. The destructor deletes windows still in
 * the registry, then checks that every scripted dialog was used and nothing unexpected was
 * reported.
 */
#include "workspace_fixture.h"

#include <QCoreApplication>

#include "common/app_paths.h"
#include "common/path_text.h"

namespace qv::testing {

namespace {

// Noon keeps the time well away from midnight, so an hour's daylight-saving correction cannot move
// it to another day; tm_isdst = -1 lets mktime decide whether daylight saving applies.
std::tm local_tm(int year, int month, int day) {
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so year 2026, month 3 is stored as 126 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return tm;
}

}  // namespace

WorkspaceTest::WorkspaceTest() {
    std::tm noon = local_tm(2026, 3, 14);
    // The manual clock stays at this local noon unless a test moves it.
    clock.set(std::chrono::system_clock::from_time_t(std::mktime(&noon)));
    db = std::make_unique<SQLite::Database>((dir.path() / "pellamon.db").string(),
                                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0);
    db->exec("PRAGMA foreign_keys = ON");
    schema::initialize_database(*db);
    logger.attach_rotating_file(dir.path() / "application.log");
    // Each status message is appended to statuses for tests to check, and main_window serves as
    // the parent for anything the pages show.
    page = std::make_unique<ui::PageContext>(
        ui::PageContext{*db, prompts, [this](const QString& status) { statuses << status; },
                        [this]() -> QWidget* { return &main_window; }});
    // Shared by both pages, the communications context and the workspace context: each dialog
    // takes the next scripted step and returns its result, and an unscripted dialog fails the test
    // and counts as rejected.
    auto runner = [this](QDialog& dialog) {
        if (dialog_script.empty()) {
            ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
            return static_cast<int>(QDialog::Rejected);
        }
        auto step = dialog_script.front();
        dialog_script.pop_front();
        return step(dialog);
    };
    cases_page = std::make_unique<records_ui::CasesWorkspace>(*page);
    // The Time Entries page takes the Cases page, so cases_page must already exist.
    time_page = std::make_unique<records_ui::TimeEntriesWorkspace>(*page, *cases_page);
    cases_page->set_dialog_runner(runner);
    time_page->set_dialog_runner(runner);
    communications = std::make_unique<communications_ui::CommunicationsUiContext>(
        communications_ui::CommunicationsUiContext{*page, runner, {}, {}});
    context = std::make_unique<case_workspace_window::CaseWorkspaceContext>(
        case_workspace_window::CaseWorkspaceContext{.page = *page,
                                                    .registry = registry,
                                                    .clock = clock,
                                                    .desktop = desktop,
                                                    .logger = &logger,
                                                    .invoice_root = dir.path() / "Invoices"});
    case_workspace_window::use_page_dialogs(*context, *cases_page, *time_page, *communications, nullptr);
    // Assigned after use_page_dialogs, so the scripted runner replaces any run_dialog value that
    // call may have set.
    context->run_dialog = runner;
    context->invoice_created = [this]() { ++invoices_created; };
    context->letterhead = []() {
        return invoice_letterhead::serialize_letterhead(invoice_letterhead::default_invoice_letterhead());
    };
    context->report_unexpected = [this](const std::string& code) { reported.push_back(code); };
    cases_page->set_open_case_workspace([this](long long case_id) { open(case_id); });
    // Does nothing when no live window is registered for the case.
    cases_page->set_refresh_case_workspace([this](long long case_id) {
        if (auto* live = registry.get_valid(case_id)) {
            live->refresh_case();
        }
    });
}

WorkspaceTest::~WorkspaceTest() {
    // Windows still open at the end are deleted here so they do not outlive the database and pages
    // they use.
    for (long long case_id : registry.live_case_ids()) {
        delete registry.get_valid(case_id);
    }
    EXPECT_TRUE(dialog_script.empty()) << "scripted dialogs never opened";
    // gtest only streams the message when the expectation fails, so reported.front() is only read
    // when reported is not empty.
    EXPECT_TRUE(reported.empty()) << "unexpected failure reported: " << reported.front();
}

WorkspaceTest::Window* WorkspaceTest::open(long long case_id) {
    case_workspace_window::open_case_workspace_by_id(*context, case_id);
    // Null when no window was registered for the case.
    return registry.get_valid(case_id);
}

void WorkspaceTest::close_and_delete(Window* window) {
    window->close();
    settle();
}

void WorkspaceTest::settle() {
    // Deferred deletions are sent explicitly, both before and after processing events, so
    // deleteLater calls queued by those events also run before the test continues.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

long long WorkspaceTest::add_case(const std::string& name, const std::string& client) {
    cases::CaseRecord record;
    record.name = name;
    // An empty client leaves client_name at its default.
    if (!client.empty()) {
        record.client_name = client;
    }
    return cases::insert_case(*db, record);
}

long long WorkspaceTest::add_entry(long long case_id, const std::string& date, const std::string& hours_sql,
                                   const std::string& memo, std::optional<long long> invoice_id) {
    // hours_sql is spliced into the SQL text, so 1.5 is stored as a number and '0.2' as text; type
    // is always 'Email'.
    SQLite::Statement insert(*db,
                             "INSERT INTO time_entries (case_id, type, date, hours, memo, invoice_id) "
                             "VALUES (?, 'Email', ?, " +
                                 hours_sql + ", ?, ?)");
    insert.bind(1, static_cast<int64_t>(case_id));
    insert.bind(2, date);
    insert.bind(3, memo);
    if (invoice_id) {
        insert.bind(4, static_cast<int64_t>(*invoice_id));
    } else {
        // Binding with no value stores NULL, so the entry has no invoice.
        insert.bind(4);
    }
    insert.exec();
    return db->getLastInsertRowid();
}

long long WorkspaceTest::add_invoice(long long case_id, const std::string& number,
                                     const std::string& total_sql, const std::string& pdf_path) {
    // total_sql fills both subtotal and total; created date and heading are fixed.
    SQLite::Statement insert(
        *db,
        "INSERT INTO invoices (invoice_number, case_id, created_date, invoice_heading, "
        "pdf_filename, pdf_path, subtotal, total) VALUES (?, ?, '2026-03-01', 'H', ?, ?, " +
            total_sql + ", " + total_sql + ")");
    insert.bind(1, number);
    insert.bind(2, static_cast<int64_t>(case_id));
    // pdf_filename keeps only the last path component, so "/nowhere/f.pdf" gives "f.pdf".
    insert.bind(3, path_text::to_utf8(path_text::from_utf8(pdf_path).filename()));
    insert.bind(4, pdf_path);
    insert.exec();
    return db->getLastInsertRowid();
}

long long WorkspaceTest::add_communication(std::optional<long long> case_id, const std::string& source,
                                           const std::string& billing_status, const std::string& sender,
                                           const std::string& timestamp) {
    SQLite::Statement insert(*db,
                             "INSERT INTO communications (source, external_id, sender, timestamp, direction, "
                             "linked_case_id, memo, billing_status) VALUES (?, ?, ?, ?, 'inbound', ?, ?, ?)");
    insert.bind(1, source);
    // external_id joins sender, timestamp and source, so "Ann", "T" and "mail" give "Ann-T-mail".
    insert.bind(2, sender + "-" + timestamp + "-" + source);
    insert.bind(3, sender);
    insert.bind(4, timestamp);
    if (case_id) {
        insert.bind(5, static_cast<int64_t>(*case_id));
    } else {
        // A NULL linked_case_id leaves the communication unlinked.
        insert.bind(5);
    }
    insert.bind(6, "About " + sender);
    insert.bind(7, billing_status);
    insert.exec();
    return db->getLastInsertRowid();
}

// Reads every row by index, whether or not it is visible.
QStringList WorkspaceTest::column(const qv::record_table::RecordTableView* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        texts << table->text(row, column);
    }
    return texts;
}

// Matches titles exactly and keeps the order the prompts were shown in.
std::vector<ui::ShownPrompt> WorkspaceTest::prompts_titled(const QString& title) const {
    std::vector<ui::ShownPrompt> found;
    for (const auto& shown : prompts.shown()) {
        if (shown.title == title) {
            found.push_back(shown);
        }
    }
    return found;
}

std::string WorkspaceTest::log_text() const {
    return read_file(dir.path() / "application.log");
}

}  // namespace qv::testing
