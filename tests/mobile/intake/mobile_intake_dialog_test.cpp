// The Mobile Intake dialog and its review, driven as the user drives them: rows selected in the
// table, keys pressed, fields typed into, message boxes answered through the scripted prompts.
#include "mobile/intake/ui/mobile_intake_dialog.h"

#include <QtWidgets/qtestsupport_widgets.h>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include "ui/record_table.h"
#include <QTest>
#include <deque>
#include <functional>

#include "communications/communication_framework.h"
#include "mobile/intake/ui/mobile_intake_review_dialog.h"
#include "mobile_intake_fixture.h"
#include "records/ui/hours_field.h"
#include "ui/page_context.h"
#include "ui/scripted_prompts.h"

namespace {

using namespace qv::mobile_intake_ui;
using nlohmann::json;
using Column = MobileIntakeDialog::Column;
namespace intake = qv::mobile_intake;

// The sample import files sit in the mobile_intake folder under QV_FIXTURES_DIR; items.json from
// it is fed to the file prompt by the import and selection tests.
const std::filesystem::path FIXTURES = std::filesystem::path(QV_FIXTURES_DIR) / "mobile_intake";

// Drives the real dialog against the fixture's database: message boxes and the file dialog go
// through ScriptedPrompts, and every modal dialog goes through runner(), which answers from
// dialog_script in order instead of showing the dialog.
class MobileIntakeDialogTest : public qv::testing::MobileIntakeTest {
protected:
    // The page context sends statuses into `statuses` and parents dialogs on main_window. The UI
    // context adds the scripted runner and records each billed case id and each queue change, so
    // tests can count them. Two cases are added, and Acme is linked to the caller's number, so a
    // suggestion has only one right answer.
    MobileIntakeDialogTest() {
        page = std::make_unique<qv::ui::PageContext>(
            qv::ui::PageContext{*db, prompts, [this](const QString& text) { statuses.push_back(text); },
                                [this]() -> QWidget* { return &main_window; }});
        ui = std::make_unique<MobileIntakeUiContext>(
            MobileIntakeUiContext{*page,
                                  runner(),
                                  {},
                                  [this](long long case_id) { billed_cases.push_back(case_id); },
                                  [this]() { ++queue_changes; }});
        acme = add_case("Acme Ltd");
        add_case("Zeta Holdings");
        // Calls from this number have been linked to Acme before: Acme is the suggestion.
        qv::communication_framework::create_or_get_communication(
            *db, {"call", "earlier", "+15550100", {}, {}, {}, {}, acme});
    }

    // Runs after each test. A queued dialog step that was never used, or a scripted answer that
    // was never consumed, means the code skipped a dialog or prompt the test expected, so either
    // one fails the test.
    void TearDown() override {
        EXPECT_TRUE(dialog_script.empty()) << "scripted dialogs never opened";
        EXPECT_EQ(prompts.pending_answers(), 0u) << "scripted answers never used";
    }

    // Stands in for exec(). Each dialog the code opens takes the front step of dialog_script, and
    // the step's int becomes the dialog's result. A dialog with no step left is reported and
    // answered as Rejected, so the code goes on down its cancel path.
    qv::records_ui::DialogRunner runner() {
        return [this](QDialog& shown) {
            if (dialog_script.empty()) {
                ADD_FAILURE() << "unexpected dialog " << shown.windowTitle().toStdString();
                return static_cast<int>(QDialog::Rejected);
            }
            auto step = std::move(dialog_script.front());
            dialog_script.pop_front();
            return step(shown);
        };
    }

    // The next review is answered by `drive`, which presses OK or Cancel.
    void expect_review(std::function<void(MobileIntakeReviewDialog&)> drive) {
        dialog_script.push_back([drive = std::move(drive)](QDialog& shown) {
            // The step first checks that it got a review; any other dialog fails the test and is
            // rejected without being driven.
            auto* review = dynamic_cast<MobileIntakeReviewDialog*>(&shown);
            if (review == nullptr) {
                ADD_FAILURE() << "another dialog opened: " << shown.windowTitle().toStdString();
                return static_cast<int>(QDialog::Rejected);
            }
            drive(*review);
            // Returns the result the review reached: Accepted once OK passed its checks, or
            // Rejected after Cancel, or while a refused OK left the review open.
            return review->result();
        });
    }

    // Picks the case by its text, types the hours (and the memo when given) and presses OK.
    void expect_review_answer(const QString& case_name, const QString& hours,
                              const std::optional<QString>& memo = std::nullopt) {
        expect_review([=](MobileIntakeReviewDialog& review) {
            // findText returns -1 for a name that is not listed, and index -1 leaves the combo
            // with no current item.
            review.case_selector()->setCurrentIndex(review.case_selector()->findText(case_name));
            if (memo) {
                // Selecting all first makes the typed memo replace the prefilled one instead of
                // being inserted into it.
                review.memo_edit()->selectAll();
                QTest::keyClicks(review.memo_edit(), *memo);
            }
            review.hours_field()->setFocus();
            // Ctrl+A selects the prefilled hours, so the typed text replaces them instead of being
            // appended.
            QTest::keyClick(review.hours_field(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(review.hours_field(), hours);
            review.button_box()->button(QDialogButtonBox::Ok)->click();
        });
    }

    MobileIntakeDialog& open() {
        // Each call builds a new dialog on main_window and replaces the previous one. The dialog
        // is neither shown nor exec'd here, so the table is filled by calling refresh_table
        // directly.
        dialog = std::make_unique<MobileIntakeDialog>(*ui, &main_window);
        dialog->refresh_table();
        return *dialog;
    }

    // Reads one column's cell text for every row in display order, hidden columns included, which
    // lets the ID column locate rows.
    QStringList column(int index) const {
        QStringList texts;
        for (int row = 0; row < dialog->table()->rowCount(); ++row) {
            texts << dialog->table()->text(row, index);
        }
        return texts;
    }

    void select(long long id) {
        // Finds the row by the hidden ID column's text; indexOf gives -1 when the current filter
        // does not list the item. The ASSERT returns only from this helper, so the test carries on
        // but is marked failed.
        const int row = static_cast<int>(column(Column::ID_COLUMN).indexOf(QString::number(id)));
        ASSERT_GE(row, 0) << "item " << id << " not listed";
        dialog->table()->selectRow(row);
    }

    void show_status(const QString& label) {
        // Changes the status filter by its visible label; the tests rely on that change alone
        // refreshing the table, with no Refresh click.
        dialog->status_filter()->setCurrentIndex(dialog->status_filter()->findText(label));
    }

    QStringList combo_texts(QComboBox* combo) const {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) {
            texts << combo->itemText(i);
        }
        return texts;
    }

    // Queues a pending incoming call from the number linked to Acme, with a duration of 0.5.
    // `extra` is merged over the defaults with json::update, so a key in it replaces the default
    // and a new key is added.
    long long queue_call(const std::string& external_id, json extra = json::object()) {
        json item = {{"source", "call"},
                     {"external_id", external_id},
                     {"timestamp", "2024-05-01T10:20:30Z"},
                     {"phone_number", "+15550100"},
                     {"direction", "incoming"},
                     {"duration", 0.5}};
        item.update(extra);
        return queue(item);
    }

    // Returns an empty QString when no status has been posted, so a comparison fails cleanly
    // instead of reading an empty list.
    QString last_status() const { return statuses.isEmpty() ? QString() : statuses.back(); }

    // Declared before page, which is built from it.
    qv::ui::ScriptedPrompts prompts;
    QStringList statuses;
    // Case ids passed to the billed callback, in call order; used to check that a capture bills
    // exactly once.
    std::vector<long long> billed_cases;
    // Raised by the queue-changed callback, so it counts status changes that went through, not
    // attempts.
    int queue_changes = 0;
    // Parent of every dialog. It is declared before dialog, so it is destroyed after it: the
    // dialog leaves main_window's children when its unique_ptr deletes it, and is not deleted a
    // second time with its parent.
    QWidget main_window;
    std::unique_ptr<qv::ui::PageContext> page;
    std::unique_ptr<MobileIntakeUiContext> ui;
    // One step is taken from the front per opened dialog, in the order the steps were pushed.
    std::deque<std::function<int(QDialog&)>> dialog_script;
    std::unique_ptr<MobileIntakeDialog> dialog;
    // Id of the case the constructor linked to +15550100; the case suggested for queued calls.
    long long acme = 0;
};

TEST_F(MobileIntakeDialogTest, ShowsTheQueueWithItsFiltersAndColumns) {
    const long long call = queue_call("c-1", {{"contact", "<b>Ann</b> & Co"}, {"memo", "Lease"}});
    const long long note = queue(
        {{"source", "note"}, {"external_id", "n-1"}, {"title", "Site visit"}, {"timestamp", "2024-04-30"}});
    MobileIntakeDialog& d = open();

    EXPECT_EQ(d.windowTitle(), "Mobile Intake");
    // The dialog opens at a fixed size of 1200 by 620.
    EXPECT_EQ(d.size(), QSize(1200, 620));
    EXPECT_EQ(d.search_edit()->placeholderText(), "Search sender, contact, phone, title, memo, external ID");
    EXPECT_EQ(combo_texts(d.type_filter()),
              QStringList({"All types", "Call", "Note", "Photo", "Text", "Voice Note"}));
    // The "Text" entry filters on the stored source "sms", not on its label.
    EXPECT_EQ(d.type_filter()->itemData(4).toString(), "sms");
    EXPECT_EQ(combo_texts(d.status_filter()),
              QStringList({"Pending", "Captured", "Ignored", "Deleted", "All statuses"}));
    EXPECT_EQ(d.status_filter()->currentText(), "Pending");
    // The ID column is hidden but still holds each row's id, which column() and select() read.
    EXPECT_TRUE(d.table()->isColumnHidden(Column::ID_COLUMN));
    EXPECT_EQ(d.table()->accessibleName(), "Mobile Intake items");
    EXPECT_EQ(d.table()->horizontalHeader()->sectionSize(Column::DATE_TIME_COLUMN), 135);
    EXPECT_EQ(d.table()->horizontalHeader()->sectionResizeMode(Column::MEMO_COLUMN), QHeaderView::Stretch);

    // The call from 2024-05-01 is listed before the note from 2024-04-30.
    EXPECT_EQ(column(Column::ID_COLUMN), QStringList({QString::number(call), QString::number(note)}));
    EXPECT_EQ(column(Column::TYPE_COLUMN), QStringList({"Call", "Note"}));
    // The time in local time to the minute, readable in the column's width; the stored value on
    // hover.
    const QString local =
        QDateTime::fromString("2024-05-01T10:20:30Z", Qt::ISODate).toLocalTime().toString("yyyy-MM-dd HH:mm");
    // The zoned time is converted to local time before formatting, so `local` is computed the same
    // way rather than written out, and the test holds in any time zone. The date-only value gets
    // 00:00 as its time.
    EXPECT_EQ(column(Column::DATE_TIME_COLUMN), QStringList({local, "2024-04-30 00:00"}));
    EXPECT_EQ(d.table()->tooltip_for(d.table()->model()->index(0, Column::DATE_TIME_COLUMN)),
              "2024-05-01T10:20:30Z");
    // The column must fit the formatted time plus 16 pixels, measured with the table's own font.
    EXPECT_LE(d.table()->fontMetrics().horizontalAdvance(local) + 16,
              d.table()->columnWidth(Column::DATE_TIME_COLUMN));
    // readable_timestamp drops the seconds from a zone-less ISO time, passes text it cannot parse
    // through unchanged, and gives an empty string for no value.
    EXPECT_EQ(readable_timestamp(std::string("2024-05-01T10:20:30")), "2024-05-01 10:20");
    EXPECT_EQ(readable_timestamp(std::string("yesterday")), "yesterday");
    EXPECT_EQ(readable_timestamp(std::nullopt), "");
    // What the phone sent stays text: markup is shown as typed.
    EXPECT_EQ(column(Column::SENDER_COLUMN), QStringList({"<b>Ann</b> & Co", "Site visit"}));
    // A duration is shown only where the item has one; the note's cell is empty.
    EXPECT_EQ(column(Column::DURATION_COLUMN), QStringList({"0.5", ""}));
    // Acme is suggested for the call because its number matches the earlier Acme communication;
    // the note has no number and gets no suggestion.
    EXPECT_EQ(column(Column::SUGGESTED_CASE_COLUMN), QStringList({"Acme Ltd", ""}));
    // The note has no memo, so its title fills the memo cell, as it also fills the sender cell.
    EXPECT_EQ(column(Column::MEMO_COLUMN), QStringList({"Lease", "Site visit"}));
    EXPECT_EQ(column(Column::STATUS_COLUMN), QStringList({"pending", "pending"}));
    EXPECT_EQ(d.count_label()->text(), "2 mobile intake item(s)");

    // Choosing Note hides the call straight away; index 0 brings back All types.
    d.type_filter()->setCurrentIndex(d.type_filter()->findText("Note"));
    EXPECT_EQ(column(Column::ID_COLUMN), QStringList({QString::number(note)}));
    d.type_filter()->setCurrentIndex(0);

    // The search runs on Enter, trimmed.
    QTest::keyClicks(d.search_edit(), "  lEAse ");
    // Typing alone does not filter: both rows stay until Return is pressed.
    EXPECT_EQ(d.table()->rowCount(), 2);
    QTest::keyClick(d.search_edit(), Qt::Key_Return);
    // "  lEAse " is trimmed and matches the call's memo "Lease" regardless of case; the note does
    // not match.
    EXPECT_EQ(column(Column::ID_COLUMN), QStringList({QString::number(call)}));
    EXPECT_EQ(d.count_label()->text(), "1 mobile intake item(s)");
}

TEST_F(MobileIntakeDialogTest, ReviewsAssignsAndReassignsWithoutBillingTwice) {
    const long long id = queue_call("c-1", {{"memo", "Call from the landlord"}});
    MobileIntakeDialog& d = open();
    d.show();
    d.activateWindow();
    // Waiting until the window is active lets the focus set on the table below take effect, so the
    // Return key reaches the table.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    select(id);

    expect_review([&](MobileIntakeReviewDialog& review) {
        EXPECT_EQ(review.windowTitle(), "Review Mobile Intake");
        // The review is parented on the intake dialog, not on the main window.
        EXPECT_EQ(review.parentWidget(), &d);
        EXPECT_EQ(
            review.summary()->text(),
            "Type: Call\nDate/time: 2024-05-01T10:20:30Z\nContact/phone: +15550100\nDirection: incoming\n"
            "Duration: 0.5");
        // The summary is plain text, so markup sent by the phone is never rendered.
        EXPECT_EQ(review.summary()->textFormat(), Qt::PlainText);
        EXPECT_EQ(review.case_selector()->currentText(), "Acme Ltd");
        EXPECT_EQ(review.case_selector()->itemText(0), "No linked case");
        EXPECT_EQ(review.memo_edit()->toPlainText(), "Call from the landlord");
        EXPECT_EQ(review.hours_field()->typed_text(), "0.50");  // the call's actual duration
        review.memo_edit()->selectAll();
        QTest::keyClicks(review.memo_edit(), "  Lease renewal call ");
        review.hours_field()->setFocus();
        QTest::keyClick(review.hours_field(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(review.hours_field(), "0.75");
        review.button_box()->button(QDialogButtonBox::Ok)->click();
    });
    d.table()->setFocus();
    // Return on the selected row opens the review, which the step queued above answers.
    QTest::keyClick(d.table(), Qt::Key_Return);

    // Exactly one message box appears: the confirmation.
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().title, "Mobile Intake");
    EXPECT_EQ(prompts.last().text, "Mobile item captured and time entry created.");
    EXPECT_EQ(last_status(), "Mobile item captured and time entry created.");
    EXPECT_EQ(billed_cases, std::vector<long long>{acme});
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 1);
    // The memo was typed with surrounding blanks and is stored trimmed. 0.75 replaced the 0.50
    // prefill, the 2024-05-01 timestamp became the date 05-01-2024, and the call became a Phone
    // Call entry.
    EXPECT_EQ(text("SELECT memo || ' ' || hours || ' ' || type || ' ' || date FROM time_entries"),
              "Lease renewal call 0.75 Phone Call 05-01-2024");
    // The queue row takes the reviewed memo and hours as its own memo and duration.
    EXPECT_EQ(text("SELECT status || ' ' || memo || ' ' || duration FROM mobile_intake_queue"),
              "captured Lease renewal call 0.75");
    EXPECT_EQ(d.table()->rowCount(), 0);  // gone from the pending view

    show_status("Captured");
    select(id);
    expect_review_answer("Zeta Holdings", "2");
    // Centre of the first row's Type cell: the single click selects the row and the double click
    // opens the review.
    const QPoint cell = d.table()->visualRect(d.table()->model()->index(0, Column::TYPE_COLUMN)).center();
    QTest::mouseClick(d.table()->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(d.table()->viewport(), Qt::LeftButton, {}, cell);
    // The second review is answered with Zeta and 2 hours, yet the dialog only reports that the
    // item already has a time entry.
    EXPECT_EQ(prompts.last().text, "Mobile item already captured with time entry.");
    EXPECT_EQ(last_status(), "Mobile item already captured with time entry.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM communications WHERE external_id = 'c-1'"), 1);
    // The one time entry still belongs to Acme, not to Zeta.
    EXPECT_EQ(count("SELECT case_id FROM time_entries"), acme);
}

TEST_F(MobileIntakeDialogTest, CapturesDeletesAndRestoresItems) {
    const long long id = queue({{"source", "note"}, {"external_id", "n-1"}, {"title", "Site visit"}});
    MobileIntakeDialog& d = open();

    select(id);
    // Delete changes only the status, so the row drops out of the Pending view.
    d.delete_button()->click();
    EXPECT_EQ(last_status(), "Mobile intake item marked deleted.");
    EXPECT_EQ(d.table()->rowCount(), 0);
    show_status("Deleted");
    EXPECT_EQ(column(Column::STATUS_COLUMN), QStringList({"deleted"}));
    // All statuses lists deleted items as well.
    show_status("All statuses");
    EXPECT_EQ(column(Column::STATUS_COLUMN), QStringList({"deleted"}));

    // A deleted item can still be captured from its view.
    show_status("Deleted");
    select(id);
    d.capture_button()->click();
    EXPECT_EQ(prompts.last().title, "Captured");
    // count() reads the first column of the first row, here the new communication's id.
    const long long communication = count("SELECT id FROM communications WHERE external_id = 'n-1'");
    EXPECT_EQ(prompts.last().text, "Created communication ID " + QString::number(communication) + ".");
    EXPECT_EQ(last_status(),
              "Mobile intake captured as communication " + QString::number(communication) + ".");

    show_status("Captured");
    select(id);
    // A second capture of a captured item is refused with a message box instead of creating
    // another communication.
    d.capture_button()->click();
    EXPECT_EQ(prompts.last().title, "Capture Failed");
    EXPECT_EQ(prompts.last().text, "Mobile intake item is already captured");

    select(id);
    // Ignore still works on an item that is already captured.
    d.ignore_button()->click();
    EXPECT_EQ(last_status(), "Mobile intake item marked ignored.");
    show_status("Ignored");
    select(id);
    d.capture_button()->click();
    // Capturing after the ignore reuses the communication made before, and n-1 still has exactly
    // one.
    EXPECT_EQ(prompts.last().text, "Reused communication ID " + QString::number(communication) + ".");
    EXPECT_EQ(count("SELECT COUNT(*) FROM communications WHERE external_id = 'n-1'"), 1);
    // Four changes went through, each raising the callback once: delete, first capture, ignore and
    // second capture. The refused capture did not count.
    EXPECT_EQ(queue_changes, 4);
}

TEST_F(MobileIntakeDialogTest, KeepsTheSelectionOnTheSameItemOrNone) {
    // Timestamps of 05-03, 05-02 and 05-01 put the call, the sms and the note in that order under
    // Pending.
    const long long call = queue_call("call-3", {{"timestamp", "2024-05-03T10:00:00Z"}});
    const long long sms = queue({{"source", "sms"}, {"external_id", "sms-2"}, {"sender", "Ann"},
                                 {"timestamp", "2024-05-02T10:00:00Z"}});
    queue({{"source", "note"}, {"external_id", "note-1"}, {"title", "Visit"}, {"timestamp", "2024-05-01"}});
    MobileIntakeDialog& d = open();
    const auto selected = [&d]() { return d.selected_id(); };

    // Ignoring the selected item removes its row from the pending view: nothing is selected after,
    // so a second Ignore asks for a selection instead of ignoring the row that moved up.
    select(call);
    d.ignore_button()->click();
    EXPECT_EQ(selected(), std::nullopt);
    // Clearing the log makes last() refer only to prompts raised from here on.
    prompts.clear();
    d.ignore_button()->click();
    EXPECT_EQ(prompts.last().text, "Select an item first.");
    d.delete_button()->click();
    EXPECT_EQ(prompts.last().text, "Select an item first.");
    // Neither refused click touched the sms, which moved up into the freed row.
    EXPECT_EQ(text("SELECT status FROM mobile_intake_queue WHERE id = " + std::to_string(sms)), "pending");

    // Every refresh that still lists the item keeps it selected, wherever its row went.
    select(sms);
    // Under All statuses the ignored call comes back and the rows shift, yet the sms stays
    // selected.
    show_status("All statuses");
    EXPECT_EQ(selected(), sms);
    d.refresh_button()->click();
    EXPECT_EQ(selected(), sms);
    QTest::keyClicks(d.search_edit(), "Ann");
    QTest::keyClick(d.search_edit(), Qt::Key_Return);
    EXPECT_EQ(selected(), sms);
    d.search_edit()->clear();
    QTest::keyClick(d.search_edit(), Qt::Key_Return);
    // Capture changes the sms's status; under All statuses it stays listed and selected.
    d.capture_button()->click();
    EXPECT_EQ(selected(), sms);
    // The path answers the import's file dialog.
    prompts.push_text(QString::fromStdString((FIXTURES / "items.json").string()));
    d.import_button()->click();
    // The imported fixture items add rows, and the sms stays selected among them.
    EXPECT_GT(d.table()->rowCount(), 3);
    EXPECT_EQ(selected(), sms);
    d.delete_button()->click();
    EXPECT_EQ(selected(), sms);
    // The current row is the sms, now deleted but still listed under All statuses.
    EXPECT_EQ(d.table()->text(d.table()->currentRow(), Column::STATUS_COLUMN), "deleted");

    // A filter that no longer lists it leaves nothing selected.
    show_status("Pending");
    EXPECT_EQ(selected(), std::nullopt);
    // Neither the dialog's id nor the table's selection model keeps a row.
    EXPECT_EQ(d.table()->selectionModel()->selectedRows().size(), 0);
}

TEST_F(MobileIntakeDialogTest, AsksForASelectionFirst) {
    queue_call("c-1");
    MobileIntakeDialog& d = open();
    // Clears the selection so that every button below meets an empty one.
    d.table()->clearSelection();
    for (QPushButton* button :
         {d.assign_button(), d.capture_button(), d.ignore_button(), d.delete_button()}) {
        SCOPED_TRACE(button->text().toStdString());
        // Each button must raise exactly one prompt of its own.
        prompts.clear();
        button->click();
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.last().title, "Mobile Intake");
        EXPECT_EQ(prompts.last().text, "Select an item first.");
    }
    // No button changed the queued item.
    EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_intake_queue WHERE status = 'pending'"), 1);
}

TEST_F(MobileIntakeDialogTest, ChangesNothingWithoutACaseOrOnCancel) {
    const long long id = queue_call("c-1", {{"memo", "original"}});
    MobileIntakeDialog& d = open();
    select(id);
    // The review is answered with No linked case, 1 hour and a new memo.
    expect_review_answer("No linked case", "1", QString("changed"));
    d.assign_button()->click();
    EXPECT_EQ(prompts.last().title, "Mobile Intake");
    // Without a case the assignment is refused after the review, and the typed memo is not stored.
    EXPECT_EQ(prompts.last().text, "Choose a case before capturing.");

    expect_review([](MobileIntakeReviewDialog& review) {
        review.button_box()->button(QDialogButtonBox::Cancel)->click();
    });
    d.assign_button()->click();
    // Cancel shows no message: the only prompt is still the earlier refusal.
    EXPECT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(text("SELECT status || ' ' || memo || ' ' || linked_case_id FROM mobile_intake_queue"),
              "pending original " + std::to_string(acme));
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0);
}

TEST_F(MobileIntakeDialogTest, KeepsTheReviewOpenOnHoursOutsideTheRange) {
    // A photo with only its source and external id.
    const long long id = queue({{"source", "photo"}, {"external_id", "p-1"}});
    MobileIntakeDialog& d = open();
    select(id);
    expect_review([&](MobileIntakeReviewDialog& review) {
        EXPECT_EQ(review.hours_field()->typed_text(), "0.10");  // a photo starts at 0.1 hours
        review.case_selector()->setCurrentIndex(review.case_selector()->findText("Zeta Holdings"));
        review.hours_field()->setFocus();
        QTest::keyClick(review.hours_field(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(review.hours_field(), "25");
        review.button_box()->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(review.result(), QDialog::Rejected);  // still open
        // The range message is raised by the review itself, over the still-open review.
        EXPECT_EQ(prompts.last().title, "Review Mobile Intake");
        EXPECT_EQ(prompts.last().text, "Hours must be a number greater than 0 and no more than 24.");
        // The hours are replaced with 1.5 and OK is pressed again; this time it passes and the
        // step ends.
        QTest::keyClick(review.hours_field(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(review.hours_field(), "1.5");
        review.button_box()->button(QDialogButtonBox::Ok)->click();
    });
    d.assign_button()->click();
    EXPECT_EQ(prompts.last().text, "Mobile item captured and time entry created.");
    EXPECT_EQ(text("SELECT hours FROM time_entries"), "1.5");
}

TEST_F(MobileIntakeDialogTest, RollsAFailedAssignmentBackWhole) {
    const long long id = queue_call("c-1", {{"memo", "original"}});
    // The trigger makes every insert into time_entries abort with 'disk full', so the assignment
    // fails while writing its time entry.
    db->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON time_entries BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    MobileIntakeDialog& d = open();
    select(id);
    expect_review_answer("Acme Ltd", "1", QString("reviewed"));
    d.assign_button()->click();
    EXPECT_EQ(prompts.last().title, "Assign/Capture Failed");
    // The database error text reaches the message box unchanged.
    EXPECT_EQ(prompts.last().text, "disk full");
    // Nothing of the failed assignment remains: no communication, the queue row is as it was, and
    // the callback never ran.
    EXPECT_EQ(count("SELECT COUNT(*) FROM communications WHERE external_id = 'c-1'"), 0);
    EXPECT_EQ(text("SELECT status || ' ' || memo || ' ' || duration FROM mobile_intake_queue"),
              "pending original 0.5");
    EXPECT_EQ(queue_changes, 0);
}

TEST_F(MobileIntakeDialogTest, ImportsAFileOrNothingOfIt) {
    MobileIntakeDialog& d = open();
    prompts.push_text(QString::fromStdString((FIXTURES / "items.json").string()));
    d.import_button()->click();
    // At least two prompts: the file dialog first and the result message last.
    ASSERT_GE(prompts.shown().size(), 2u);
    const qv::ui::ShownPrompt& file_dialog = prompts.shown().front();
    EXPECT_EQ(file_dialog.kind, qv::ui::ShownPrompt::Kind::OpenFile);
    EXPECT_EQ(file_dialog.title, "Import Mobile Intake Metadata");
    EXPECT_EQ(prompts.last().title, "Mobile Intake Import");
    EXPECT_EQ(prompts.last().text, "Imported 3 new item(s). Skipped 0 duplicate(s).");
    EXPECT_EQ(last_status(), "Imported mobile intake items: 3 new, 0 duplicate.");
    // The three new items appear in the Pending view.
    EXPECT_EQ(d.table()->rowCount(), 3);

    prompts.push_text(QString::fromStdString((FIXTURES / "items.json").string()));
    d.import_button()->click();
    EXPECT_EQ(prompts.last().text, "Imported 0 new item(s). Skipped 3 duplicate(s).");

    const std::filesystem::path bad = root() / "bad.csv";
    qv::testing::write_file(bad, "source,external_id\nnote,ok-1\nnote,\n");
    prompts.push_text(QString::fromStdString(bad.string()));
    d.import_button()->click();
    EXPECT_EQ(prompts.last().title, "Import Failed");
    EXPECT_EQ(prompts.last().text, "Line 3: Missing external_id");
    EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_intake_queue WHERE external_id = 'ok-1'"), 0);

    const std::size_t shown = prompts.shown().size();
    // Cancels the file dialog.
    prompts.push_cancel();
    d.import_button()->click();
    EXPECT_EQ(prompts.shown().size(), shown + 1);  // only the file dialog
    EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_intake_queue"), 3);
}

TEST_F(MobileIntakeDialogTest, OpensOverTheMainWindow) {
    queue_call("c-1");
    // MobileIntake opens the dialog through ui's runner, so the step below receives it instead of
    // a real exec.
    MobileIntake opener(*ui);
    dialog_script.push_back([this](QDialog& shown) {
        auto* intake_dialog = dynamic_cast<MobileIntakeDialog*>(&shown);
        EXPECT_NE(intake_dialog, nullptr);
        EXPECT_EQ(shown.parentWidget(), &main_window);
        EXPECT_TRUE(shown.isModal());
        EXPECT_EQ(intake_dialog->table()->rowCount(), 1);  // refreshed before it shows
        // Rejecting closes the dialog at once, with no further prompts.
        return static_cast<int>(QDialog::Rejected);
    });
    opener.open_mobile_intake();
}

}  // namespace
