// Timers in the running application: Ctrl+T on the page at hand, the Start Timer buttons of the
// pages and of a case workspace, the status bar and title, the delete-case question, Settings >
// Timers and the diagnostic report's count.
#include "app/timer_wiring.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <cstdio>

#include "app/main_window.h"
#include "app/startup.h"
#include "common/clock.h"
#include "records/ui/cases_workspace.h"
#include "records/ui/time_entries_workspace.h"
#include "startup_settle.h"
#include "support/temp_app_data.h"
#include "timers/timers.h"
#include "timers/ui/start_timer_dialog.h"
#include "timers/ui/timer_controller.h"
#include "timers/ui/timer_settings_dialog.h"
#include "timers/ui/timer_status_widget.h"
#include "ui/scripted_prompts.h"
#include "ui/settings_workspace.h"
#include "workspace/ui/case_workspace_lifecycle.h"
#include "workspace/ui/case_workspace_window.h"

using namespace qv::testing;
using qv::app::MainWindow;
using std::chrono::seconds;

namespace {

// The fixed instant the manual clock starts at. Every duration the tests compare is reached by
// advancing from it, so the shown times come out exact.
const qv::timers::Instant MORNING{seconds(1773133200)};

// Collects everything the command writes to standard output, reading 4096-byte pieces until fread
// returns 0. If popen fails the result is empty, so a caller's find simply misses.
std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) {
            out.append(buffer, n);
        }
        pclose(pipe);
    }
    return out;
}

// Builds the application with scripted prompts and no listening ports. Each test must call start
// before using any other member, because start creates the startup, the window, the wiring and the
// two case ids.
class TimerWiringTest : public AppDataTest {
protected:
    TimerWiringTest() {
        options.prompts = &prompts;
        options.bridge_port = 0;
        options.outlook_addin_port = 0;
        // Delayed actions are dropped, so no first-use sequence, tour or certificate offer opens a
        // window in the middle of a test.
        options.scheduler = [](int, std::function<void()>) {};
    }

    // Starts the application on a manual clock with two cases.
    void start() {
        // The manual clock replaces the context's clock before start(), so every time the timers
        // record comes from it. The raw pointer kept in clock stays valid while startup owns the
        // context.
        startup = std::make_unique<qv::app::Startup>(options);
        auto manual = std::make_unique<qv::ManualClock>(MORNING);
        clock = manual.get();
        startup->context().clock = std::move(manual);
        // start() gives a value only when start-up ends with an exit code, so no value means the
        // window is up.
        ASSERT_FALSE(startup->start().has_value());
        auto& ctx = startup->context();
        window = ctx.main_window;
        ctx.db->exec("INSERT INTO cases (name) VALUES ('Smith v. Jones'), ('Acme Estate')");
        // The database assigns the ids, so they are read back by name.
        smith = ctx.db->execAndGet("SELECT id FROM cases WHERE name = 'Smith v. Jones'").getInt64();
        acme = ctx.db->execAndGet("SELECT id FROM cases WHERE name = 'Acme Estate'").getInt64();
        wiring = qv::app::timer_wiring(*window);
        // Every test works through the wiring, so a missing one stops the test here.
        ASSERT_NE(wiring, nullptr);
        window->activateWindow();
        // Key clicks such as Ctrl+T are only handled by the active window, so activation must
        // finish before any shortcut is sent.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // The pages and their timer buttons and Settings row come after the first paint.
        ASSERT_TRUE(qv::testing::settle(*startup));
    }

    // Reads the stored timer straight from the database rather than from the controller, so checks
    // see what was saved. Empty means the case has no open timer.
    std::optional<qv::timers::Timer> timer(long long case_id) {
        return qv::timers::case_timer(*startup->context().db, case_id);
    }

    qv::ui::ScriptedPrompts prompts;
    qv::app::StartupOptions options;
    std::unique_ptr<qv::app::Startup> startup;
    qv::ManualClock* clock = nullptr;
    MainWindow* window = nullptr;
    qv::app::TimerWiring* wiring = nullptr;
    long long smith = 0;
    long long acme = 0;
};

}  // namespace

TEST_F(TimerWiringTest, CtrlTStartsOnTheSelectedCaseAndTheStatusBarAndTitleShowIt) {
    start();
    window->sidebar()->setCurrentRow(qv::app::CASES);
    auto* cases = window->cases_workspace();
    cases->load_cases();
    ASSERT_TRUE(cases->select_case(smith));
    EXPECT_EQ(wiring->start_action()->shortcut(), QKeySequence("Ctrl+T"));
    QTest::keyClick(cases->case_list(), Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(timer(smith).has_value());
    EXPECT_TRUE(timer(smith)->running());

    auto* status = wiring->status_widget();
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->parentWidget(), window->statusBar());
    // Advancing the clock alone shows nothing new. tick() makes the controller redraw the label
    // and the title: 90 s reads 0:01:30.
    clock->advance(90);
    wiring->controller().tick();
    EXPECT_EQ(status->label()->text(), "Timer: Smith v. Jones 0:01:30");
    EXPECT_EQ(window->windowTitle(), "Smith v. Jones 0:01:30 - Quorvane - v5.0");

    // The Time Entries page's button starts on its case; the Smith timer pauses.
    window->sidebar()->setCurrentRow(qv::app::TIME_ENTRIES);
    auto* selector = window->time_entries_workspace()->case_selector();
    // The Time Entries page button starts on whichever case this selector shows.
    selector->setCurrentIndex(selector->findText("Acme Estate"));
    QPushButton* on_entries = wiring->page_button(qv::app::TIME_ENTRIES);
    ASSERT_NE(on_entries, nullptr);
    QTest::mouseClick(on_entries, Qt::LeftButton);
    EXPECT_TRUE(timer(acme)->running());
    // Starting Acme pauses Smith. Acme reads 0:00:00 because the clock has not moved since it
    // started.
    EXPECT_FALSE(timer(smith)->running());
    EXPECT_EQ(window->windowTitle(), "Acme Estate 0:00:00 - Quorvane - v5.0");

    // Pause from the status bar: the title says so; Stop and Cancel keep it.
    QTest::mouseClick(status->pause_button(), Qt::LeftButton);
    EXPECT_EQ(window->windowTitle(), "Acme Estate 0:00:00 (paused) - Quorvane - v5.0");

    // The delete question names the open timer.
    window->sidebar()->setCurrentRow(qv::app::CASES);
    ASSERT_TRUE(cases->select_case(smith));
    // false answers the next question "No", so the case and its timer stay. The text quotes
    // Smith's 90 paused seconds as 0:01:30.
    prompts.push_question(false);
    window->menu_action("Delete Selected Case")->trigger();
    EXPECT_EQ(prompts.last().title, "Delete Case");
    EXPECT_TRUE(prompts.last().text.endsWith("It has an open timer (0:01:30), which is discarded with it."))
        << prompts.last().text.toStdString();
    EXPECT_TRUE(timer(smith).has_value());
    // Answering yes deletes the case and its timer, leaving only Acme's timer open.
    prompts.push_question(true);
    window->menu_action("Delete Selected Case")->trigger();
    EXPECT_FALSE(timer(smith).has_value());
    ASSERT_EQ(wiring->controller().open().size(), 1u);
}

TEST_F(TimerWiringTest, TheDashboardAsksForTheCaseAndACaseWorkspaceStartsOnItsOwn) {
    start();
    int dialogs = 0;
    // The runner replaces showing the dialog modally. It picks Acme, clicks OK and returns the
    // dialog's result, so the wiring sees an accepted choice. dialogs counts how often the wiring
    // asked.
    wiring->set_dialog_runner([&](QDialog& dialog) {
        ++dialogs;
        auto& start_dialog = dynamic_cast<qv::timers_ui::StartTimerDialog&>(dialog);
        EXPECT_EQ(start_dialog.windowTitle(), "Start Timer");
        start_dialog.case_selector()->setCurrentIndex(start_dialog.case_selector()->findText("Acme Estate"));
        start_dialog.button_box()->button(QDialogButtonBox::Ok)->click();
        return start_dialog.result();
    });
    window->sidebar()->setCurrentRow(qv::app::DASHBOARD);
    QPushButton* on_dashboard = wiring->page_button(qv::app::DASHBOARD);
    ASSERT_NE(on_dashboard, nullptr);
    QTest::mouseClick(on_dashboard, Qt::LeftButton);
    EXPECT_EQ(dialogs, 1);
    ASSERT_TRUE(timer(acme).has_value());
    EXPECT_TRUE(timer(acme)->running());

    // A case workspace: its own button, and Ctrl+T while it is the active window.
    auto* cases = window->cases_workspace();
    window->sidebar()->setCurrentRow(qv::app::CASES);
    cases->load_cases();
    ASSERT_TRUE(cases->select_case(smith));
    QTest::mouseClick(cases->view_button(), Qt::LeftButton);
    // The View button opens the case's own workspace window; get_valid returns it, or null if none
    // is open.
    auto* workspace = startup->context().case_workspace_registry->get_valid(smith);
    ASSERT_NE(workspace, nullptr);
    workspace->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(workspace));
    auto* button = workspace->findChild<QPushButton*>("startTimerButton");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(timer(smith)->running());
    EXPECT_FALSE(timer(acme)->running());
    // Back to Acme on the dashboard, then Ctrl+T in the workspace: Smith again, no dialog.
    QTest::mouseClick(on_dashboard, Qt::LeftButton);
    EXPECT_TRUE(timer(acme)->running());
    workspace->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(workspace));
    QTest::keyClick(workspace, Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(timer(smith)->running());
    EXPECT_EQ(dialogs, 2);
    workspace->close();
}

TEST_F(TimerWiringTest, SettingsTimersSavesTheIncrementAndTheReportCountsOpenTimersOnly) {
    start();
    auto* list = window->findChild<qv::ui::SettingsSectionList*>();
    ASSERT_NE(list, nullptr);
    qv::ui::SettingsSectionRow* row = nullptr;
    // Rows are matched by accessible name; if several matched, the last would be used.
    for (auto* candidate : list->findChildren<qv::ui::SettingsSectionRow*>()) {
        if (candidate->accessibleName() == "Timers") {
            row = candidate;
        }
    }
    ASSERT_NE(row, nullptr);
    wiring->set_dialog_runner([](QDialog& dialog) {
        auto& settings = dynamic_cast<qv::timers_ui::TimerSettingsDialog&>(dialog);
        // The default is checked before the runner changes anything. Index 1 on each selector is
        // what the file below records as 0.25 and start_date.
        EXPECT_EQ(settings.increment_selector()->currentText(), "0.1 hour (6 minutes)");
        settings.increment_selector()->setCurrentIndex(1);
        settings.entry_date_selector()->setCurrentIndex(1);
        settings.button_box()->button(QDialogButtonBox::Save)->click();
        return settings.result();
    });
    QTest::mouseClick(row->open_button(), Qt::LeftButton);
    // The whole file text is compared, so key order and indentation matter.
    EXPECT_EQ(read_file(app_data() / "timer_settings.json"),
              "{\n  \"billing_increment\": \"0.25\",\n  \"entry_date\": \"start_date\"\n}");
    EXPECT_EQ(wiring->controller().settings().increment, qv::timers::BillingIncrement::Quarter);

    // Starting Acme pauses Smith, but both timers stay open, which is why the report counts 2. The
    // memo is there to prove it does not leak into the report.
    wiring->controller().start_timer(smith);
    wiring->controller().set_memo(timer(smith)->id, "Privileged strategy call");
    wiring->controller().start_timer(acme);
    const auto report = root() / "report.zip";
    // Answers the save-path prompt of the report export with the zip path.
    prompts.push_text(QString::fromStdString(report.string()));
    window->menu_action("Export Diagnostic Report")->trigger();
    ASSERT_EQ(prompts.last().title, "Diagnostic Report");
    // unzip -p prints every member's contents to standard output. The checks then look for the
    // count and confirm that no case name or memo appears.
    const std::string json = run_command("unzip -p '" + report.string() + "'");
    EXPECT_NE(json.find("\"open_timer_count\": 2"), std::string::npos) << json;
    for (const char* personal : {"Smith v. Jones", "Acme Estate", "Privileged strategy call"}) {
        EXPECT_EQ(json.find(personal), std::string::npos) << personal;
    }
}
