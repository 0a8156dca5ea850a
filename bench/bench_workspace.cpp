// Case workspace figures with Google Benchmark, for one case with 10,000 time entries, 5,000
// communications and 200 invoices:
//   - opening the window (it reads the case and shows the Overview only);
//   - showing each data tab, which reloads it;
//   - opening and going through every tab once.
// The data folder is seeded once under the system temporary folder. `--shots DIR` instead writes
// pictures of every tab and of the invoice flow's dialogs into DIR.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QCoreApplication>
#include <QTabWidget>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_seed.h"
#include "common/clock.h"
#include "common/database.h"
#include "platform/desktop.h"
#include "records/schema.h"
#include "ui/page_context.h"
#include "ui/scripted_prompts.h"
#include "ui/ui_accessibility.h"
#include "workspace/ui/case_workspace_lifecycle.h"
#include "workspace/ui/case_workspace_window.h"

namespace fs = std::filesystem;
using qv::case_workspace_window::CaseWorkspaceWindow;

namespace {

constexpr int ENTRIES = 10000;
constexpr int COMMUNICATIONS = 5000;
constexpr int INVOICES = 200;
// Matches case 1, which insert_two_cases creates and which gets all the time entries and invoices.
constexpr int CASE_ID = 1;

// The file under the temporary folder survives between runs; once it holds ENTRIES time entries,
// it is returned as it stands. Otherwise everything is inserted in one transaction.
std::unique_ptr<SQLite::Database> seeded_database() {
    const fs::path file = fs::temp_directory_path() / "qv-bench-workspace.db";
    auto db = qv::db::open_connection(file);
    qv::schema::initialize_database(*db);
    if (db->execAndGet("SELECT COUNT(*) FROM time_entries").getInt() >= ENTRIES) {
        return db;
    }
    qv::db::Transaction tx(*db);
    // Case 2 gets no client.
    qv::bench::insert_two_cases(*db, nullptr);
    // Invoice numbers run INV-2026-0001 to INV-2026-0200, and invoice i totals 1234.5 + i, e.g.
    // 1235.5 for the first.
    qv::bench::insert_invoices(
        *db, INVOICES,
        [](int i) {
            char number[32];
            std::snprintf(number, sizeof number, "INV-2026-%04d", i);
            return std::string(number);
        },
        [](int i) { return 1234.5 + i; });
    // Half of the entries are invoiced, spread over the invoices.
    qv::bench::insert_time_entries(*db, ENTRIES, 2020, 7, INVOICES, [](int i) { return "Entry " + std::to_string(i); });
    // Twice COMMUNICATIONS rows are written, and only those with i below 5,000 go to case 1, so
    // the workspace filters 5,000 of 10,000 stored rows; every fourth row is unbilled.
    qv::bench::insert_communications(
        *db, COMMUNICATIONS * 2,
        [](int i) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "2026-%02d-%02dT10:%02d:00", i % 12 + 1, i % 28 + 1, i % 60);
            return std::string(stamp);
        },
        [](int i) { return i < COMMUNICATIONS ? CASE_ID : 2; });
    tx.commit();
    return db;
}

using qv::bench::NoDesktop;

// Members are built in declaration order: db first, because page binds *db, and context last,
// because it refers to page, registry, clock and desktop.
struct Fixture {
    std::unique_ptr<SQLite::Database> db = seeded_database();
    qv::ui::ScriptedPrompts prompts;
    QWidget main_window;
    // Returns the fixture's own widget as the main window; the fixture is a function-local static,
    // so that pointer stays valid.
    qv::ui::PageContext page{*db, prompts, {}, [this]() -> QWidget* { return &main_window; }};
    qv::SystemClock clock;
    NoDesktop desktop;
    qv::case_workspace_lifecycle::CaseWorkspaceRegistry registry;
    qv::case_workspace_window::CaseWorkspaceContext context{
        .page = page, .registry = registry, .clock = clock, .desktop = desktop};
};

// Built on first call, which seeds the database once; every benchmark then shares the same
// database and registry.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Opens through the registry, then looks the window up there by case id.
CaseWorkspaceWindow* open_window() {
    qv::case_workspace_window::open_case_workspace_by_id(fixture().context, CASE_ID);
    return fixture().registry.get_valid(CASE_ID);
}

// Sending posted DeferredDelete events destroys objects scheduled with deleteLater now, before the
// next iteration opens the case again.
void close_window(CaseWorkspaceWindow* window) {
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Only the open and one event-loop pass are timed; closing runs with the timer paused.
void BM_OpenWorkspace(benchmark::State& state) {
    for (auto _ : state) {
        CaseWorkspaceWindow* window = open_window();
        QCoreApplication::processEvents();
        state.PauseTiming();
        close_window(window);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenWorkspace)->Unit(benchmark::kMillisecond);

// The window is opened once, outside the loop. Each iteration returns to Overview untimed, so the
// next timed call is a real change of tab.
void BM_ShowTab(benchmark::State& state) {
    CaseWorkspaceWindow* window = open_window();
    const int tab = static_cast<int>(state.range(0));
    for (auto _ : state) {
        window->tabs()->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        state.PauseTiming();
        window->tabs()->setCurrentIndex(CaseWorkspaceWindow::OVERVIEW);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel(tab == CaseWorkspaceWindow::COMMUNICATIONS ? "communications (300 of 5,000)"
                   : tab == CaseWorkspaceWindow::TIME_ENTRIES ? "time entries (10,000)"
                                                              : "billing (200 invoices, 5,000 uninvoiced)");
    close_window(window);
}
BENCHMARK(BM_ShowTab)
    ->Arg(CaseWorkspaceWindow::COMMUNICATIONS)
    ->Arg(CaseWorkspaceWindow::TIME_ENTRIES)
    ->Arg(CaseWorkspaceWindow::BILLING)
    ->Unit(benchmark::kMillisecond);

// The tab count is read from the window, so every tab it has is visited in index order.
void BM_OpenAndSwitchThroughAllTabs(benchmark::State& state) {
    for (auto _ : state) {
        CaseWorkspaceWindow* window = open_window();
        for (int tab = 0; tab < window->tabs()->count(); ++tab) {
            window->tabs()->setCurrentIndex(tab);
            QCoreApplication::processEvents();
        }
        state.PauseTiming();
        close_window(window);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAndSwitchThroughAllTabs)->Unit(benchmark::kMillisecond);

}  // namespace

int take_workspace_shots(const fs::path& folder);

int main(int argc, char** argv) {
    // A platform the caller has already set is kept; otherwise offscreen lets the benchmark run
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt is given only the program name, so the benchmark's own flags stay in argc and argv for
    // benchmark::Initialize.
    int qt_argc = 1;
    char name[] = "bench_workspace";
    char* qt_argv[] = {name, nullptr};
    QApplication app(qt_argc, qt_argv);
    qv::ui_accessibility::apply_theme_and_accessibility(app);
    // Exactly `--shots DIR` takes pictures instead of running any benchmark.
    if (argc == 3 && std::string(argv[1]) == "--shots") {
        return take_workspace_shots(argv[2]);
    }
    fixture();  // seed outside the timings
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
