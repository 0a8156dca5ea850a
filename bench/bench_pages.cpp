// Page refresh figures with Google Benchmark:
//   - filling the Time Entries table for one case that has 10,000 entries;
//   - a dashboard refresh over 100,000 rows in each counted table.
// The data folder is seeded once under the system temporary folder.
#include <QApplication>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "app/dashboard.h"
#include "common/database.h"
#include "records/schema.h"
#include "records/ui/cases_workspace.h"
#include "records/ui/time_entries_workspace.h"
#include "ui/page_context.h"
#include "ui/scripted_prompts.h"
#include "ui/ui_accessibility.h"

namespace fs = std::filesystem;

namespace {

// Each of time_entries, communications, mobile_intake_queue and invoices gets this many rows.
constexpr int ROWS = 100000;
constexpr int ENTRIES_OF_BIG_CASE = 10000;

std::unique_ptr<SQLite::Database> seeded_database() {
    // The file has a fixed name under the temporary folder and is reused across runs.
    const fs::path file = fs::temp_directory_path() / "qv-bench-pages.db";
    auto db = qv::db::open_connection(file);
    qv::schema::initialize_database(*db);
    // Only time_entries is counted to decide whether the data is already seeded.
    if (db->execAndGet("SELECT COUNT(*) FROM time_entries").getInt() >= ROWS) {
        return db;
    }
    qv::db::Transaction tx(*db);
    SQLite::Statement add_case(*db, "INSERT INTO cases (name) VALUES (?)");
    // On a fresh file these cases get ids 1 to 100, the ids the rows below refer to.
    for (int i = 1; i <= 100; ++i) {
        add_case.bind(1, "Case " + std::to_string(i));
        add_case.exec();
        add_case.reset();
    }
    SQLite::Statement entry(*db, "INSERT INTO time_entries (case_id, type, date, hours, memo) VALUES (?, ?, ?, ?, ?)");
    SQLite::Statement comm(*db, "INSERT INTO communications (source, external_id, linked_case_id, billing_status) "
                                "VALUES ('sms', ?, ?, ?)");
    SQLite::Statement intake(*db, "INSERT INTO mobile_intake_queue (source, external_id, status) VALUES ('sms', ?, ?)");
    SQLite::Statement invoice(*db, "INSERT INTO invoices (invoice_number, case_id, created_date, invoice_heading, "
                                   "pdf_filename, pdf_path, subtotal, total) VALUES (?, 2, 'd', 'h', 'f', 'p', 1, 1)");
    for (int i = 0; i < ROWS; ++i) {
        // Case 1 holds the first 10,000 entries; the rest spread over the other cases.
        entry.bind(1, i < ENTRIES_OF_BIG_CASE ? 1 : 2 + i % 99);
        entry.bind(2, "Email");
        char date[16];
        // The date is text in month-day-year order, with the day kept to 1–28 and the year cycling
        // over seven values.
        std::snprintf(date, sizeof date, "%02d-%02d-%04d", i % 12 + 1, i % 28 + 1, 2020 + i % 7);
        entry.bind(3, date);
        entry.bind(4, 0.25);
        entry.bind(5, "Entry " + std::to_string(i));
        entry.exec();
        entry.reset();
        comm.bind(1, "c" + std::to_string(i));
        // bind(2) with no value binds NULL, so every third communication has no case. The rest go
        // to cases 1 to 100.
        if (i % 3 == 0) comm.bind(2); else comm.bind(2, 1 + i % 100);
        // Every fifth communication is marked ignored.
        comm.bind(3, i % 5 == 0 ? "ignored" : "unbilled");
        comm.exec();
        comm.reset();
        intake.bind(1, "m" + std::to_string(i));
        intake.bind(2, i % 2 == 0 ? "pending" : "captured");
        intake.exec();
        intake.reset();
        // Every invoice gets a distinct number and is on case 2.
        invoice.bind(1, "INV-" + std::to_string(i));
        invoice.exec();
        invoice.reset();
    }
    tx.commit();
    return db;
}

struct Fixture {
    // prompts and db are declared before context, which is built from both.
    Fixture() : db(seeded_database()), context{*db, prompts, [](const QString&) {}, []() -> QWidget* { return nullptr; }} {}
    qv::ui::ScriptedPrompts prompts;
    std::unique_ptr<SQLite::Database> db;
    qv::ui::PageContext context;
};

Fixture& fixture() {
    // The fixture is built inside the first benchmark, after main has created the QApplication.
    static Fixture f;
    return f;
}

void BM_FillTimeEntriesFor10000Entries(benchmark::State& state) {
    auto& f = fixture();
    qv::records_ui::CasesWorkspace cases(f.context);
    qv::records_ui::TimeEntriesWorkspace page(f.context, cases);
    // The page is sized once, before timing, so every round fills the same widget.
    page.resize(1000, 700);
    for (auto _ : state) {
        // Each round reloads case 1, which holds exactly the first 10,000 entries.
        page.load_entries_for_case(1);
    }
}
BENCHMARK(BM_FillTimeEntriesFor10000Entries)->Unit(benchmark::kMillisecond);

void BM_DashboardRefreshOver100000Rows(benchmark::State& state) {
    auto& f = fixture();
    qv::app::DashboardWidget dashboard;
    for (auto _ : state) {
        qv::app::refresh_dashboard(dashboard, *f.db, false);
    }
}
BENCHMARK(BM_DashboardRefreshOver100000Rows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt gets only the program name, leaving the real argv for benchmark::Initialize.
    int qt_argc = 1;
    char name[] = "bench_pages";
    char* qt_argv[] = {name, nullptr};
    QApplication app(qt_argc, qt_argv);
    qv::ui_accessibility::apply_theme_and_accessibility(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
