// The refresh of every list against a bare query of the same rows, in the same run, at 10,000
// and 100,000 records:
//   - the Time Entries page (one case's entries);
//   - the case workspace's Time Entries, Communications (the 300 most recent) and Billing tabs;
//   - the Communication Hub (the 300 most recent of all communications);
//   - the Invoices page (every invoice);
//   - the Mobile Intake dialog (every pending item).
// The bare query steps through the same rows with the same joins and order and reads every column,
// without building records. After the run a table gives each list's CPU time over its query's,
// for the refresh alone and with the repaint it asks for (which costs the same for 300 rows as for
// 100,000: only the rows on screen are drawn).
// Each data folder is seeded once under the system temporary folder.
#include <QApplication>
#include <QCoreApplication>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench_seed.h"
#include "common/clock.h"
#include "common/database.h"
#include "communications/ui/communication_hub.h"
#include "invoicing/ui/invoices_workspace.h"
#include "mobile/intake/ui/mobile_intake_dialog.h"
#include "platform/desktop.h"
#include "records/schema.h"
#include "records/ui/cases_workspace.h"
#include "records/ui/time_entries_workspace.h"
#include "ui/page_context.h"
#include "ui/scripted_prompts.h"
#include "ui/ui_accessibility.h"
#include "workspace/ui/case_workspace_lifecycle.h"
#include "workspace/ui/case_workspace_window.h"

namespace fs = std::filesystem;
using qv::case_workspace_window::CaseWorkspaceWindow;

namespace {

// The case whose lists are refreshed; even-numbered communications are linked to it, and every
// intake row suggests it.
constexpr int CASE_ID = 1;

// The year runs from 2000 to 2026, the month from 1 to 12, the day from 1 to 28, the hour from 0
// to 23 and the minute from 0 to 59; for example, i = 30 gives 2003-07-03T06:30:00+00:00.
void stamp(char (&out)[32], int i) {
    // Distinct, descending-sortable ISO timestamps spread over years.
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:00+00:00", 2000 + i % 27, i % 12 + 1, i % 28 + 1,
                  i % 24, i % 60);
}

// Uses one database file per size under the temporary folder; the intake rows are inserted last in
// the same transaction, so a full intake count means the earlier seeding committed too.
std::unique_ptr<SQLite::Database> seeded_database(int rows) {
    const fs::path file = fs::temp_directory_path() / ("qv-bench-lists-" + std::to_string(rows) + ".db");
    auto db = qv::db::open_connection(file);
    qv::schema::initialize_database(*db);
    if (db->execAndGet("SELECT COUNT(*) FROM mobile_intake_queue").getInt() >= rows) {
        return db;
    }
    qv::db::Transaction tx(*db);
    qv::bench::insert_two_cases(*db, "Other Client");
    qv::bench::insert_invoices(
        *db, rows,
        [](int i) {
            char number[32];
            // For example, i = 5 gives "INV-2005-000005".
            std::snprintf(number, sizeof number, "INV-%04d-%06d", 2000 + i % 27, i);
            return std::string(number);
        },
        [](int i) { return 1234.5 + i % 1000; });
    qv::bench::insert_time_entries(*db, rows, 2000, 27, rows, [](int i) {
        return "Reviewed correspondence and drafted a reply, entry " + std::to_string(i);
    });
    qv::bench::insert_communications(
        *db, rows,
        [](int i) {
            char when[32];
            stamp(when, i);
            return std::string(when);
        },
        [](int i) { return i % 2 == 0 ? CASE_ID : 2; });
    SQLite::Statement intake(*db,
                             "INSERT INTO mobile_intake_queue (source, external_id, sender, timestamp, direction, "
                             "duration, memo, suggested_case_id, linked_case_id, status) "
                             "VALUES (?, ?, ?, ?, 'incoming', 0.25, ?, 1, 1, 'pending')");
    char when[32];
    for (int i = 0; i < rows; ++i) {
        stamp(when, i);
        // Odd rows are calls and even rows are SMS.
        intake.bind(1, i % 2 ? "call" : "sms");
        intake.bind(2, "m" + std::to_string(i));
        intake.bind(3, "+1555" + std::to_string(1000000 + i));
        intake.bind(4, when);
        intake.bind(5, "Call about the lease " + std::to_string(i));
        intake.exec();
        intake.reset();
    }
    tx.commit();
    // ANALYZE runs after the commit, so the list refreshes and the bare queries plan with the same
    // statistics.
    db->exec("ANALYZE");
    return db;
}

using qv::bench::NoDesktop;

// One data folder with its pages, built once per size.
struct Lists {
    // Builds and shows every page once, then opens the case workspace for CASE_ID; the final
    // processEvents lets pending show and layout events run before anything is timed.
    explicit Lists(int rows) : db(seeded_database(rows)) {
        main_window.resize(1280, 800);
        time_page = std::make_unique<qv::records_ui::TimeEntriesWorkspace>(page, cases, &main_window);
        time_page->resize(1200, 700);
        time_page->show();
        invoices_page = std::make_unique<qv::invoicing_ui::InvoicesWorkspace>(page, desktop);
        invoices_page->resize(1200, 700);
        invoices_page->show();
        hub = std::make_unique<qv::communications_ui::CommunicationHubDialog>(communications);
        hub->show();
        intake_dialog = std::make_unique<qv::mobile_intake_ui::MobileIntakeDialog>(intake);
        intake_dialog->show();
        qv::case_workspace_window::open_case_workspace_by_id(workspace, CASE_ID);
        // run_list dereferences this pointer, so the workspace must be registered under CASE_ID by
        // the call above.
        window = registry.get_valid(CASE_ID);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<SQLite::Database> db;
    qv::ui::ScriptedPrompts prompts;
    QWidget main_window;
    // page takes *db, so db must be declared above it; members are built in declaration order.
    qv::ui::PageContext page{*db, prompts, {}, [this]() -> QWidget* { return &main_window; }};
    qv::SystemClock clock;
    NoDesktop desktop;
    qv::case_workspace_lifecycle::CaseWorkspaceRegistry registry;
    qv::case_workspace_window::CaseWorkspaceContext workspace{
        .page = page, .registry = registry, .clock = clock, .desktop = desktop};
    qv::communications_ui::CommunicationsUiContext communications{page, qv::records_ui::exec_dialog, {}, {}};
    qv::mobile_intake_ui::MobileIntakeUiContext intake{page, qv::records_ui::exec_dialog, {}, {}, {}};
    qv::records_ui::CasesWorkspace cases{page};
    std::unique_ptr<qv::records_ui::TimeEntriesWorkspace> time_page;
    std::unique_ptr<qv::invoicing_ui::InvoicesWorkspace> invoices_page;
    std::unique_ptr<qv::communications_ui::CommunicationHubDialog> hub;
    std::unique_ptr<qv::mobile_intake_ui::MobileIntakeDialog> intake_dialog;
    CaseWorkspaceWindow* window = nullptr;
};

// Emptied before the application object goes: the pages are widgets.
std::map<int, std::unique_ptr<Lists>>& all_lists() {
    // A static map, so each size is built once and shared by its list, paint and query benchmarks.
    static std::map<int, std::unique_ptr<Lists>> all;
    return all;
}

Lists& lists(int rows) {
    // operator[] adds an empty slot the first time a size is asked for, and it is filled below.
    auto& slot = all_lists()[rows];
    if (!slot) {
        slot = std::make_unique<Lists>(rows);
    }
    return *slot;
}

// Steps through the statement's rows reading every column.
void step_all(SQLite::Statement& query, benchmark::State& state) {
    // The cell count passes through DoNotOptimize, so the column reads cannot be dropped as
    // unused.
    long long cells = 0;
    while (query.executeStep()) {
        for (int column = 0; column < query.getColumnCount(); ++column) {
            // getText reads every column as text, numbers included, so each cell costs a read.
            benchmark::DoNotOptimize(query.getColumn(column).getText());
            ++cells;
        }
    }
    // Resetting lets the same prepared statement be stepped again in the next iteration.
    query.reset();
    benchmark::DoNotOptimize(cells);
    (void)state;
}

// One row of the comparison: a list, the refresh that updates it, and the bare SQL for the same
// rows.
struct ListCase {
    const char* name;
    // One refresh of the list as the user triggers it.
    void (*refresh)(Lists&);
    // The same rows by a bare query (and a second one where the list shows two results).
    const char* sql;
    // When set, the SQL's first parameter is bound to CASE_ID.
    bool bind_case;
    // When present, it is bound to CASE_ID and stepped after the first query in the same
    // iteration.
    const char* second_sql = nullptr;
};

// main registers three benchmarks for each entry, and RatioReporter finds them again through these
// names.
const ListCase LIST_CASES[] = {
    {"time_entries_page", [](Lists& l) { l.time_page->load_entries_for_case(CASE_ID); },
     "SELECT id, case_id, type, date, hours, memo, invoice_id FROM time_entries WHERE case_id = ? "
     "ORDER BY date, id",
     true},
    {"workspace_time_entries_tab",
     [](Lists& l) { l.window->refresh_active_tab(CaseWorkspaceWindow::TIME_ENTRIES); },
     "SELECT t.id, t.date, t.type, t.hours, t.memo, t.invoice_id, i.invoice_number FROM time_entries t "
     "LEFT JOIN invoices i ON i.id = t.invoice_id WHERE t.case_id = ? ORDER BY t.date DESC, t.id DESC",
     true},
    {"workspace_communications_tab",
     [](Lists& l) { l.window->refresh_active_tab(CaseWorkspaceWindow::COMMUNICATIONS); },
     "SELECT c.id, c.timestamp, c.source, c.sender, c.contact, cs.name, c.memo, c.billing_status, c.direction, "
     "c.duration, c.external_id, c.linked_case_id FROM communications c LEFT JOIN cases cs ON cs.id = "
     "c.linked_case_id WHERE c.linked_case_id = ? ORDER BY c.timestamp DESC, c.id DESC LIMIT 300",
     true},
    // The invoices and, for the uninvoiced hours above them, the case's uninvoiced entries.
    {"workspace_billing_tab", [](Lists& l) { l.window->refresh_active_tab(CaseWorkspaceWindow::BILLING); },
     "SELECT id, invoice_number, created_date, pdf_filename, total, status, pdf_path FROM invoices "
     "WHERE case_id = ? ORDER BY id DESC",
     true,
     "SELECT id, date, type, memo, hours FROM time_entries WHERE case_id = ? AND invoice_id IS NULL "
     "ORDER BY date, id"},
    {"communication_hub", [](Lists& l) { l.hub->refresh_table(); },
     "SELECT c.id, c.timestamp, c.source, c.sender, c.contact, cs.name, c.memo, c.billing_status, c.direction, "
     "c.duration, c.external_id, c.linked_case_id FROM communications c LEFT JOIN cases cs ON cs.id = "
     "c.linked_case_id ORDER BY c.timestamp DESC, c.id DESC LIMIT 300",
     false},
    {"invoices_page", [](Lists& l) { l.invoices_page->refresh_invoices(); },
     "SELECT i.id, i.invoice_number, i.created_date, i.case_id, c.name, c.client_name, i.pdf_filename, i.total, "
     "i.status, i.pdf_path FROM invoices i LEFT JOIN cases c ON c.id = i.case_id ORDER BY i.id DESC",
     false},
    {"mobile_intake", [](Lists& l) { l.intake_dialog->refresh_table(); },
     "SELECT q.id, q.source, q.external_id, q.sender, q.contact, q.phone_number, q.timestamp, q.direction, "
     "q.duration, q.title, q.memo, q.suggested_case_id, s.name, q.linked_case_id, l.name, q.status, "
     "q.created_at, q.updated_at, q.communication_id FROM mobile_intake_queue AS q LEFT JOIN cases AS s ON "
     "s.id = q.suggested_case_id LEFT JOIN cases AS l ON l.id = q.linked_case_id WHERE q.status = 'pending' "
     "ORDER BY COALESCE(q.timestamp, q.created_at) DESC, q.id DESC",
     false},
};

// The refresh alone, then (paint/) the refresh with the repaint it asks for.
void run_list(benchmark::State& state, const ListCase* list, bool paint) {
    // The pages for the row count given as the benchmark argument, built on first use.
    Lists& l = lists(static_cast<int>(state.range(0)));
    if (std::string(list->name).rfind("workspace_", 0) == 0) {
        // Workspace lists switch to their own tab, because refresh_active_tab refreshes the tab
        // named; any workspace name not matched first falls through to BILLING.
        const int tab = std::string(list->name) == "workspace_time_entries_tab" ? CaseWorkspaceWindow::TIME_ENTRIES
                        : std::string(list->name) == "workspace_communications_tab"
                            ? CaseWorkspaceWindow::COMMUNICATIONS
                            : CaseWorkspaceWindow::BILLING;
        l.window->tabs()->setCurrentIndex(tab);
    }
    // One turn of the event loop before timing lets the tab switch settle outside the measurement.
    QCoreApplication::processEvents();
    for (auto _ : state) {
        list->refresh(l);
        // In the paint variant, events are processed after each refresh, so the repaint the
        // refresh queued is counted.
        if (paint) {
            QCoreApplication::processEvents();
        }
    }
}

void run_query(benchmark::State& state, const ListCase* list) {
    Lists& l = lists(static_cast<int>(state.range(0)));
    // The statements are prepared once outside the loop, so only binding and stepping are timed.
    SQLite::Statement query(*l.db, list->sql);
    std::unique_ptr<SQLite::Statement> second;
    if (list->second_sql != nullptr) {
        second = std::make_unique<SQLite::Statement>(*l.db, list->second_sql);
    }
    for (auto _ : state) {
        if (list->bind_case) {
            query.bind(1, CASE_ID);
        }
        step_all(query, state);
        if (second) {
            second->bind(1, CASE_ID);
            step_all(*second, state);
        }
    }
}

// Prints the usual console table, then each list's CPU time over its query's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps the adjusted CPU time of each iteration run under its full name, such as
    // "list/invoices_page/10000"; aggregate rows are skipped.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                cpu_ms_[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
    }
    // A row is printed only when the list, paint and query runs for that size all ran, so a
    // filtered run prints fewer rows.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-30s %8s %12s %12s %8s %14s %8s\n", "list", "rows", "refresh cpu", "query cpu", "ratio",
                    "+ paint cpu", "ratio");
        for (const ListCase& list : LIST_CASES) {
            for (int rows : {10000, 100000}) {
                const std::string suffix = std::string(list.name) + "/" + std::to_string(rows);
                const auto l = cpu_ms_.find("list/" + suffix);
                const auto p = cpu_ms_.find("paint/" + suffix);
                const auto q = cpu_ms_.find("query/" + suffix);
                if (l == cpu_ms_.end() || q == cpu_ms_.end() || p == cpu_ms_.end()) {
                    continue;
                }
                // For example, 6.00 ms of refresh over 2.00 ms of query prints 3.00x.
                std::printf("%-30s %8d %12.2f %12.2f %7.2fx %14.2f %7.2fx\n", list.name, rows, l->second, q->second,
                            l->second / q->second, p->second, p->second / q->second);
            }
        }
    }

private:
    std::map<std::string, double> cpu_ms_;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qt_argc = 1;
    char name[] = "bench_lists";
    char* qt_argv[] = {name, nullptr};
    // The QApplication exists before any benchmark runs, because the pages are built lazily inside
    // the first benchmark that asks for a size.
    QApplication app(qt_argc, qt_argv);
    qv::ui_accessibility::apply_theme_and_accessibility(app);
    for (const ListCase& list : LIST_CASES) {
        const std::string list_name = list.name;
        // The extra arguments pass the ListCase pointer and the paint flag to run_list; LIST_CASES
        // is static, so the pointer stays valid for the whole run.
        benchmark::RegisterBenchmark(("list/" + list_name).c_str(), run_list, &list, false)
            ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("paint/" + list_name).c_str(), run_list, &list, true)
            ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("query/" + list_name).c_str(), run_query, &list)
            ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // The custom reporter replaces the default console output, adding the ratio table at the end.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    all_lists().clear();
    return 0;
}
