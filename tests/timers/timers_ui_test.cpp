// The timers as a person works them: the status bar's Pause/Resume and Stop, the stop dialog
// confirmed with Enter or cancelled with Escape or a click, the open-timers list and the questions
// at start-up and after twelve hours. A manual clock stands in for time.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <deque>
#include <functional>

#include "common/clock.h"
#include "common/database.h"
#include "named_case.h"
#include "records/cases.h"
#include "records/schema.h"
#include "records/ui/hours_field.h"
#include "records/ui/time_entry_dialog.h"
#include "support/temp_app_data.h"
#include "timers/timers.h"
#include "timers/ui/open_timers_dialog.h"
#include "timers/ui/timer_controller.h"
#include "timers/ui/timer_status_widget.h"
#include "ui/page_context.h"
#include "ui/scripted_prompts.h"

using qv::testing::named_case;

namespace qv::testing {
namespace {

using records_ui::TimeEntryDialog;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using timers_ui::OpenTimersDialog;
using timers_ui::TimerController;

// 2026-03-10 09:00:00 UTC.
const timers::Instant MORNING{seconds(1773133200)};

// Fixture in which every test starts with a fresh database in a temporary directory holding two
// cases, "Smith v. Jones" and "Acme Estate". A controller runs on the manual clock, and a status
// widget is built on that controller. Status messages collect in statuses, and modal dialogs are
// answered from a queue of scripted steps instead of a person.
class TimersUiTest : public ::testing::Test {
protected:
    // Order matters: the schema must exist before the cases are inserted, and the page context
    // must exist before make_controller hands it to the controller.
    TimersUiTest() {
        schema::initialize_database(*db);
        smith = cases::insert_case(*db, named_case("Smith v. Jones"));
        acme = cases::insert_case(*db, named_case("Acme Estate"));
        // The status callback appends every message, so last_status sees the newest. The window
        // callback makes main_window the parent the pages use.
        context = std::make_unique<ui::PageContext>(
            ui::PageContext{*db, prompts, [this](const QString& text) { statuses.push_back(text); },
                            [this]() -> QWidget* { return &main_window; }});
        make_controller();
    }

    // A step queued by expect_stop_dialog but never taken fails the test, so a stop that silently
    // opened no dialog cannot pass.
    void TearDown() override { EXPECT_TRUE(dialog_script.empty()) << "scripted dialogs never opened"; }

    // Also called again mid-test to act as a restart of the program on the same database. The old
    // status widget goes first because it was built from the controller about to be replaced.
    void make_controller() {
        status.reset();
        // The settings file lives in the temporary directory. Each dialog the controller runs is
        // answered by the front scripted step, and each saved entry's case id is recorded in
        // entries_added.
        controller = std::make_unique<TimerController>(timers_ui::TimerUiContext{
            *context, clock, dir.path() / "timer_settings.json",
            [this](QDialog& dialog) {
                // With no step queued, the dialog is reported as a failure and answered as
                // Rejected, as if cancelled.
                if (dialog_script.empty()) {
                    ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
                    return static_cast<int>(QDialog::Rejected);
                }
                // Steps are taken first in, first out, one per dialog, in the order the dialogs
                // open.
                auto step = std::move(dialog_script.front());
                dialog_script.pop_front();
                return step(dialog);
            },
            [this](long long case_id) { entries_added.push_back(case_id); }});
        status = std::make_unique<timers_ui::TimerStatusWidget>(*controller, &main_window);
    }

    // The stop dialog, shown and active so keys reach it as they reach a person's window.
    void expect_stop_dialog(std::function<void(TimeEntryDialog&)> work) {
        // The reference dynamic_cast throws std::bad_cast if a dialog of another type reaches this
        // step.
        dialog_script.push_back([work = std::move(work)](QDialog& dialog) {
            auto& entry = dynamic_cast<TimeEntryDialog&>(dialog);
            // Shown and activated before work runs, and the test waits for activation, so QTest
            // key clicks land on the focused widget.
            entry.show();
            entry.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&entry));
            work(entry);
            // If work neither accepted nor rejected, the dialog is rejected so it does not stay
            // open. Its result is then Accepted or Rejected as the dialog last set it.
            if (entry.isVisible()) {
                entry.reject();
            }
            return entry.result();
        });
    }

    // Time passes only through this or clock.set. The controller sees the new time at its next
    // tick or action.
    void advance(std::chrono::seconds by) { clock.set(clock.now() + by); }

    // A missing timer records a failure but returns a default Timer, so the rest of the test still
    // runs.
    timers::Timer timer_of(long long case_id) {
        auto found = timers::case_timer(*db, case_id);
        EXPECT_TRUE(found.has_value());
        return found.value_or(timers::Timer{});
    }

    // The first column of the first row, read as an int.
    int count(const std::string& sql) { return db->execAndGet(sql).getInt(); }
    // An empty string when nothing has been reported yet.
    QString last_status() const { return statuses.isEmpty() ? QString() : statuses.back(); }

    // Declared first so the directory exists before the next member opens the database file inside
    // it.
    TempDir dir;
    // Opened as a member initializer, before the constructor body creates the schema.
    std::unique_ptr<SQLite::Database> db = db::open_connection(dir.path() / "pellamon.db");
    ManualClock clock{MORNING};
    ui::ScriptedPrompts prompts;
    QStringList statuses;
    // Parent of the status widget and of the open-timers dialog. It is shown only where a test
    // needs real visibility.
    QWidget main_window;
    // Built in the constructor rather than here because it captures this and refers to db and
    // prompts.
    std::unique_ptr<ui::PageContext> context;
    std::unique_ptr<TimerController> controller;
    std::unique_ptr<timers_ui::TimerStatusWidget> status;
    // Each step receives the dialog the controller is about to run and returns the code the
    // controller treats as its result.
    std::deque<std::function<int(QDialog&)>> dialog_script;
    std::vector<long long> entries_added;
    // Case ids, filled by the constructor.
    long long smith = 0;
    long long acme = 0;
};

// Elapsed time reads H:MM:SS. 3600 + 65 seconds is 1 h 1 min 5 s, shown as 1:01:05. Two paused
// hours add nothing, and five running seconds after resuming give 1:01:10.
TEST_F(TimersUiTest, TheStatusBarShowsTheTimerAndPausesAndResumesByMouseAndKeyboard) {
    main_window.show();
    EXPECT_FALSE(status->isVisible()) << "no timer, nothing shown";
    controller->start_timer(smith);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->label()->text(), "Timer: Smith v. Jones 0:00:00");
    EXPECT_EQ(last_status(), "Timer running for Smith v. Jones.");
    advance(seconds(3600 + 65));
    // The label is checked only after a tick, which reads the advanced clock.
    controller->tick();
    EXPECT_EQ(status->label()->text(), "Timer: Smith v. Jones 1:01:05");
    EXPECT_EQ(controller->summary(), "Smith v. Jones 1:01:05");

    QTest::mouseClick(status->pause_button(), Qt::LeftButton);
    EXPECT_FALSE(timer_of(smith).running());
    EXPECT_EQ(status->pause_button()->text(), "Resume");
    // Time spent paused is not counted.
    advance(hours(2));
    controller->tick();
    EXPECT_EQ(status->label()->text(), "Timer: Smith v. Jones 1:01:05 (paused)");

    status->pause_button()->setFocus();
    // Space on the focused button presses it, as a click does.
    QTest::keyClick(status->pause_button(), Qt::Key_Space);
    EXPECT_TRUE(timer_of(smith).running());
    advance(seconds(5));
    controller->tick();
    EXPECT_EQ(status->label()->text(), "Timer: Smith v. Jones 1:01:10");

    // Another case: the first pauses, the bar follows the running one.
    controller->start_timer(acme);
    // Starting a second case's timer pauses the first, and the bar switches to the running one at
    // zero.
    EXPECT_FALSE(timer_of(smith).running());
    EXPECT_EQ(status->label()->text(), "Timer: Acme Estate 0:00:00");
}

// 6 min 1 s is 361 s, about 0.1003 h. Rounded up to the next 0.1 that gives 0.2, shown as "0.20"
// and stored as 0.2.
TEST_F(TimersUiTest, StopOpensThePrefilledEntryAndEnterSavesIt) {
    controller->start_timer(smith);
    const long long id = timer_of(smith).id;
    controller->set_type(id, "Phone Call");
    controller->set_memo(id, "Call with the adjuster");
    advance(seconds(6 * 60 + 1));
    // Queued before the click, so the dialog that Stop opens is answered by this step.
    expect_stop_dialog([&](TimeEntryDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Stop Timer");
        EXPECT_EQ(dialog.case_selector()->currentText(), "Smith v. Jones");
        EXPECT_EQ(dialog.type(), "Phone Call");
        EXPECT_EQ(dialog.date_edit()->date(), timers::local_date(clock.now()));
        EXPECT_EQ(dialog.hours_field()->typed_text(), "0.20");
        EXPECT_EQ(dialog.memo(), "Call with the adjuster");
        auto* origin = dialog.findChild<QLabel*>("timerOrigin");
        ASSERT_NE(origin, nullptr);
        EXPECT_EQ(origin->text(), "Timer: 0:06:01, rounded up to the 0.1-hour increment.");
        // Return in the hours field accepts the dialog, which saves the entry.
        QTest::keyClick(dialog.hours_field(), Qt::Key_Return);
    });
    QTest::mouseClick(status->stop_button(), Qt::LeftButton);

    // The date column holds text in MM-dd-yyyy form, so it is compared as a string.
    SQLite::Statement entry(*db, "SELECT case_id, type, date, hours, memo FROM time_entries");
    ASSERT_TRUE(entry.executeStep());
    EXPECT_EQ(entry.getColumn(0).getInt64(), smith);
    EXPECT_EQ(entry.getColumn(1).getString(), "Phone Call");
    EXPECT_EQ(entry.getColumn(2).getString(),
              timers::local_date(clock.now()).toString("MM-dd-yyyy").toStdString());
    EXPECT_DOUBLE_EQ(entry.getColumn(3).getDouble(), 0.2);
    EXPECT_EQ(entry.getColumn(4).getString(), "Call with the adjuster");
    // A saved stop removes the timer row altogether.
    EXPECT_EQ(count("SELECT COUNT(*) FROM case_timers"), 0);
    EXPECT_EQ(last_status(), "Time Entry Added.");
    EXPECT_EQ(entries_added, std::vector<long long>{smith});
    // isVisibleTo is used because main_window is never shown in this test.
    EXPECT_FALSE(status->isVisibleTo(&main_window));
}

TEST_F(TimersUiTest, CancellingTheStopDialogKeepsTheTimerPausedWithItsTime) {
    const std::vector<std::pair<const char*, std::function<void(TimeEntryDialog&)>>> ways = {
        {"Escape", [](TimeEntryDialog& dialog) { QTest::keyClick(dialog.hours_field(), Qt::Key_Escape); }},
        {"Cancel clicked",
         [](TimeEntryDialog& dialog) {
             QTest::mouseClick(dialog.button_box()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
         }},
    };
    controller->start_timer(smith);
    // 42 min is exactly 0.7 h, so nothing rounds up.
    advance(minutes(42));
    // Both ways act on the same timer. After the first cancel it is paused, so the hour added at
    // the end of each pass does not change the proposed hours.
    for (const auto& [name, cancel] : ways) {
        SCOPED_TRACE(name);
        // Structured bindings cannot be captured by a lambda before C++20, so cancel is copied
        // through an init-capture.
        expect_stop_dialog([cancel = cancel](TimeEntryDialog& dialog) {
            EXPECT_EQ(dialog.hours_field()->typed_text(), "0.70");
            cancel(dialog);
            EXPECT_FALSE(dialog.isVisible());
        });
        controller->stop_current();
        EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0);
        EXPECT_FALSE(timer_of(smith).running());
        // Still 2520 s: cancelling kept the whole time and left the timer paused.
        EXPECT_EQ(timers::elapsed_seconds(timer_of(smith), clock.now()), 42 * 60);
        EXPECT_EQ(last_status(), "Timer paused; no time entry was made.");
        advance(hours(1));  // paused: the next try proposes the same hours
    }
}

// The timer runs 25 h 30 min. The entry is capped at 24.00 h, a message reports the total and the
// remainder, and 1:30:00 (5400 s) stays on the timer.
TEST_F(TimersUiTest, ATimerLongerThanOneEntryIsToldAndKeepsTheRest) {
    controller->start_timer(smith);
    advance(hours(25) + minutes(30));
    // The answer No to the twelve-hour question keeps the timer running into the stop.
    prompts.push_question(false);  // the twelve-hour question: not forgotten
    controller->tick();
    expect_stop_dialog([](TimeEntryDialog& dialog) {
        EXPECT_EQ(dialog.hours_field()->typed_text(), "24.00");
        QTest::keyClick(dialog.hours_field(), Qt::Key_Return);
    });
    controller->stop_current();
    // Two prompts at least: the twelve-hour question, then the stop message checked below.
    ASSERT_GE(prompts.shown().size(), 2u);
    EXPECT_EQ(prompts.last().title, "Stop Timer");
    EXPECT_TRUE(prompts.last().text.contains("25:30:00")) << prompts.last().text.toStdString();
    EXPECT_TRUE(prompts.last().text.contains("remaining 1:30:00")) << prompts.last().text.toStdString();
    EXPECT_DOUBLE_EQ(db->execAndGet("SELECT hours FROM time_entries").getDouble(), 24.0);
    // 25.5 h minus the 24 h entered leaves 1.5 h, which is 5400 s.
    EXPECT_EQ(timers::elapsed_seconds(timer_of(smith), clock.now()), 5400);
}

// Smith runs 5 min and is paused when Acme starts, then Acme runs 1 min. The running timer is
// listed first, so Acme is row 0 and Smith row 1, until resuming Smith moves it to the top.
TEST_F(TimersUiTest, TheOpenTimersListResumesDiscardsAndKeepsTheMemoTyped) {
    controller->start_timer(smith);
    advance(minutes(5));
    controller->start_timer(acme);
    advance(minutes(1));
    OpenTimersDialog dialog(*controller, &main_window);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* table = dialog.table();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, OpenTimersDialog::CASE_COLUMN)->text(), "Acme Estate");
    EXPECT_EQ(table->item(0, OpenTimersDialog::ELAPSED_COLUMN)->text(), "0:01:00");
    EXPECT_EQ(table->item(1, OpenTimersDialog::STATE_COLUMN)->text(), "Paused");
    EXPECT_EQ(table->item(1, OpenTimersDialog::ELAPSED_COLUMN)->text(), "0:05:00");

    // Down to the paused timer, Resume by mouse: the other pauses.
    table->setFocus();
    // Down lands on row 1, the paused Smith timer. A paused selection enables Resume and disables
    // Pause.
    QTest::keyClick(table, Qt::Key_Down);
    ASSERT_EQ(dialog.selected_timer_id(), timer_of(smith).id);
    EXPECT_TRUE(dialog.resume_button()->isEnabled());
    EXPECT_FALSE(dialog.pause_button()->isEnabled());
    QTest::mouseClick(dialog.resume_button(), Qt::LeftButton);
    EXPECT_TRUE(timer_of(smith).running());
    EXPECT_FALSE(timer_of(acme).running());
    // The list follows, and the selection stays on the same timer though its row moved.
    EXPECT_EQ(table->item(0, OpenTimersDialog::CASE_COLUMN)->text(), "Smith v. Jones");
    EXPECT_EQ(dialog.selected_timer_id(), timer_of(smith).id);
    advance(seconds(30));
    controller->tick();
    // The 5 min run earlier plus 30 s since resuming.
    EXPECT_EQ(table->item(0, OpenTimersDialog::ELAPSED_COLUMN)->text(), "0:05:30");

    // A memo typed while it runs is kept for the entry: written a moment after the typing
    // stops, and at once when another timer is chosen.
    QTest::keyClicks(dialog.memo_edit(), "Drafted");
    // 900 ms gives the delayed memo write time to happen. The test depends on that delay being
    // shorter.
    QTest::qWait(900);
    EXPECT_EQ(timer_of(smith).memo, "Drafted");
    // Too soon for the delayed write. Only the change of selection below saves this text and the
    // type.
    QTest::keyClicks(dialog.memo_edit(), " the reply");
    dialog.type_selector()->setCurrentText("Meeting");
    table->setFocus();
    // Down now reaches Acme, which moved to row 1 when Smith went to the top.
    QTest::keyClick(table, Qt::Key_Down);  // another timer: what was typed is saved
    EXPECT_EQ(timer_of(smith).memo, "Drafted the reply");
    EXPECT_EQ(timer_of(smith).type, "Meeting");
    // The memo box now shows Acme's memo, which is empty.
    EXPECT_TRUE(dialog.memo_edit()->toPlainText().isEmpty());

    // Discard asks; No keeps it, Yes removes it.
    ASSERT_EQ(dialog.selected_timer_id(), timer_of(acme).id);
    // Answer No first: the row stays.
    prompts.push_question(false);
    QTest::mouseClick(dialog.discard_button(), Qt::LeftButton);
    EXPECT_EQ(prompts.last().title, "Discard Timer");
    EXPECT_EQ(prompts.last().text,
              "Discard the timer for 'Acme Estate' and its 0:01:00? No time entry is made.");
    EXPECT_EQ(table->rowCount(), 2);
    prompts.push_question(true);
    // Answer Yes: the timer row is deleted and the list shrinks.
    QTest::mouseClick(dialog.discard_button(), Qt::LeftButton);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_FALSE(timers::case_timer(*db, acme).has_value());
    EXPECT_EQ(last_status(), "Timer discarded.");
}

// Each case rebuilds the same history. A timer starts, a heartbeat is written 10 min later, and
// then 2 h pass with no controller ("closed"). A new controller is asked at start. Button 0 keeps
// the gap (600 + 7200 = 7800 s), button 1 drops it (600 s), and -1, the box closed, keeps it.
TEST_F(TimersUiTest, AtStartTheClosedTimeIsOfferedWithBothFigures) {
    struct Case {
        const char* name;
        int button;
        std::int64_t elapsed;
    };
    const Case table[] = {
        {"keep", 0, 2 * 3600 + 600}, {"leave out", 1, 600}, {"box closed", -1, 2 * 3600 + 600}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        // Cleared so each pass starts from a single fresh timer.
        db->exec("DELETE FROM case_timers");
        clock.set(MORNING);
        timers::start_timer(*db, smith, clock.now());
        advance(minutes(10));
        // The gap from this last heartbeat to now is what the question calls the closed time.
        timers::heartbeat(*db, clock.now());
        advance(hours(2));  // closed meanwhile
        make_controller();
        // Cleared so the counts below cover only this pass.
        prompts.clear();
        // The next message returns this button index.
        prompts.push_button(c.button);
        controller->check_at_start();
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.last().title, "Timer Was Running");
        EXPECT_EQ(prompts.last().text,
                  "The timer for 'Smith v. Jones' kept running while Quorvane was closed for 2:00:00. Keep "
                  "that time?");
        EXPECT_EQ(prompts.last().informative_text, "With the closed time: 2:10:00\nWithout it: 0:10:00");
        EXPECT_EQ(timers::elapsed_seconds(timer_of(smith), clock.now()), c.elapsed);
        EXPECT_TRUE(timer_of(smith).running());
        // Asked once.
        controller->check_at_start();
        EXPECT_EQ(prompts.shown().size(), 1u);
    }
}

TEST_F(TimersUiTest, ATimerRunningTwelveHoursIsAskedAboutOnce) {
    controller->start_timer(smith);
    // At exactly 12 h nothing is asked. The question comes only once the timer is past twelve
    // hours.
    advance(hours(12));
    controller->tick();
    EXPECT_TRUE(prompts.shown().empty());
    advance(seconds(1));
    prompts.push_question(true);
    controller->tick();
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().title, "Timer Still Running");
    EXPECT_TRUE(prompts.last().text.contains("12:00:01")) << prompts.last().text.toStdString();
    // Answering Yes pauses the timer.
    EXPECT_FALSE(timer_of(smith).running());
    controller->resume_timer(timer_of(smith).id);
    advance(hours(13));
    controller->tick();
    // The same timer is not asked again, even after resuming and running 13 more hours.
    EXPECT_EQ(prompts.shown().size(), 1u);
}

TEST_F(TimersUiTest, AClockSetBackwardsIsRefusedWithAClearMessage) {
    controller->start_timer(smith);
    advance(minutes(10));
    // Now lies an hour before the timer started, so the elapsed time would be negative.
    clock.set(MORNING - hours(1));
    controller->tick();
    // The label shows zero rather than a negative time.
    EXPECT_EQ(status->label()->text(), "Timer: Smith v. Jones 0:00:00");
    QTest::mouseClick(status->pause_button(), Qt::LeftButton);
    ASSERT_FALSE(prompts.shown().empty());
    EXPECT_EQ(prompts.last().title, "Pause Timer");
    EXPECT_EQ(prompts.last().text.toStdString(), timers::CLOCK_BEHIND_MESSAGE);
    EXPECT_TRUE(timer_of(smith).running());
    // No dialog step is queued, so if the stop dialog opened, the runner would record a failure.
    controller->stop_current();  // no dialog: refused before it opens
    EXPECT_EQ(prompts.last().title, "Stop Timer");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0);
}

}  // namespace
}  // namespace qv::testing
