// The Time Entries page and its dialogs worked as a person works them: hours typed into the real
// dialogs, Tab and Enter, a click on a row, and a search left active on the Cases page.
#include <QComboBox>
#include <QLineEdit>
#include "ui/record_table.h"
#include <QTextEdit>

#include "records_ui_fixture.h"

namespace qv::testing {
namespace {

using Column = records_ui::TimeEntriesWorkspace::Column;
using HoursField = records_ui::HoursField;

// Expected warning text for refused hours, shared by the add and edit cases so both check the same
// wording.
const QString BILLABLE_HOURS_MESSAGE = "Hours must be a number greater than 0 and no more than 24.";

// Adds lookups over the shared records fixture: a row found by entry id, the newest entry id, and
// one stored column read back as text.
class TimeEntriesKeyboardTest : public RecordsUiTest {
protected:
    // Scans the hidden ID column, which holds each entry id as decimal text, and returns the first
    // matching row, or -1 when no row lists the id.
    int row_of(long long entry_id) const {
        auto* table = time_page->entry_table();
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->text(row, Column::ID_COLUMN) == QString::number(entry_id)) {
                return row;
            }
        }
        return -1;
    }

    // Used right after an add: the highest id in time_entries is taken to be the entry just
    // written.
    long long last_entry_id() { return db->execAndGet("SELECT MAX(id) FROM time_entries").getInt64(); }

    // getString returns the SQLite text form of the value, so a REAL 1 comes back as "1.0" and
    // 2.25 as "2.25", and the tests compare those texts; column is spliced in as SQL, so an
    // expression such as typeof(hours) works too.
    std::string stored(long long entry_id, const std::string& column) {
        return db
            ->execAndGet("SELECT " + column + " FROM time_entries WHERE id = " + std::to_string(entry_id))
            .getString();
    }
};

// Each case types into the real add dialog and leaves the field with Tab. Accepted texts must be
// stored as the REAL shown in the Case; refused ones must keep the dialog open behind a single
// warning.
TEST_F(TimeEntriesKeyboardTest, TypedHoursAreStoredAsShownOrRefusedWithTheHoursMessage) {
    const long long id = add_case_row("Case");
    build_pages();
    struct Case {
        QString typed;
        QString shown;  // what the field shows after the typing
        std::optional<double> stored;
    };
    // "0,015" shows "0,01" because the field keeps at most two decimals as it is typed, so the
    // third digit never arrives and 0.01 is what is stored.
    const std::vector<Case> table = {
        {"1,5", "1,5", 1.5},  // a single comma is the decimal point, not a thousands separator
        {" 2.25 ", " 2.25 ", 2.25},
        {"24", "24", 24.0},
        {"0,015", "0,01", 0.01},   // a third decimal is not taken: the field shows what is stored
        {"0", "0", std::nullopt},  // none of these is turned into another number
        {"25", "25", std::nullopt},
        {"-1", "-1", std::nullopt},
        {"1e1", "1e1", std::nullopt},
        {"", "", std::nullopt},
        {"1,5.0", "1,5.0", std::nullopt},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.typed.toStdString());
        // Each case starts with no prompts, no statuses and no entries, so the counts and the
        // status check below see only this case's outcome.
        prompts.clear();
        statuses.clear();
        db->exec("DELETE FROM time_entries");
        // The first callback types and leaves the field; the second checks what the dialog did
        // with the text.
        expect_keyboard_time_entry_dialog(
            [&](TimeEntryDialog& dialog) {
                type_into(dialog.hours_field(), c.typed);
                // Leaving the field keeps the text as typed.
                QTest::keyClick(dialog.hours_field(), Qt::Key_Tab);
                EXPECT_EQ(QApplication::focusWidget(), dialog.memo_edit());
                EXPECT_EQ(dialog.hours_field()->typed_text(), c.shown);
                // Focus goes back to the hours field as a Shift+Tab would, so the Tab above is
                // undone before the dialog is finished.
                dialog.hours_field()->setFocus(Qt::BacktabFocusReason);
            },
            [&](TimeEntryDialog& dialog) {
                // An accepted text closes the dialog without any prompt.
                if (c.stored) {
                    EXPECT_FALSE(dialog.isVisible());
                    EXPECT_TRUE(prompts.shown().empty());
                    return;
                }
                EXPECT_TRUE(dialog.isVisible()) << "a refused text keeps the dialog open";
                EXPECT_EQ(dialog.hours_field()->typed_text(), c.shown);
                ASSERT_EQ(prompts.shown().size(), 1u);
                EXPECT_EQ(prompts.last().icon, ui::MessageIcon::Warning);
                EXPECT_EQ(prompts.last().title, "Add Time Entry");
                EXPECT_EQ(prompts.last().text, BILLABLE_HOURS_MESSAGE);
                // The warning is parented to the dialog, not the page, so it appears over the
                // still-open dialog.
                EXPECT_EQ(prompts.last().parent, &dialog);
            });
        // Passing the case id opens the add dialog for that case.
        time_page->open_add_time_entry_dialog(id);

        if (c.stored) {
            EXPECT_EQ(status(), "Time Entry Added.");
            SQLite::Statement row(*db, "SELECT hours, typeof(hours) FROM time_entries");
            ASSERT_TRUE(row.executeStep());
            EXPECT_DOUBLE_EQ(row.getColumn(0).getDouble(), *c.stored);
            // typeof checks the column holds a REAL and not the typed text; text hours are the
            // ones the table lists as invalid.
            EXPECT_EQ(row.getColumn(1).getString(), "real");
        } else {
            // A refused text writes no row and sets no status.
            EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0);
            EXPECT_TRUE(statuses.isEmpty());
        }
    }
}

// One dialog session: "25" is refused with the edit title and the stored value untouched, then
// "2,25" is accepted in the same dialog.
TEST_F(TimeEntriesKeyboardTest, EditDialogRefusesTypedHoursAndTakesTheCorrectionInPlace) {
    const long long id = add_case_row("Case");
    const long long entry = add_entry_row(id, "01-02-2026", "1", "memo");
    build_pages();
    // The script step runs while the dialog is shown and returns the dialog's own result, so the
    // page acts on what the Return key produced.
    dialog_script.push_back([&](QDialog& dialog) {
        auto& entry_dialog = dynamic_cast<TimeEntryDialog&>(dialog);
        show_for_typing(entry_dialog);
        // The stored 1 is shown with two decimals, as "1.00".
        EXPECT_EQ(entry_dialog.hours_field()->typed_text(), "1.00");
        type_into(entry_dialog.hours_field(), "25");
        QTest::keyClick(entry_dialog.hours_field(), Qt::Key_Return);
        EXPECT_TRUE(entry_dialog.isVisible());
        EXPECT_EQ(prompts.last().title, "Edit Time Entry");
        EXPECT_EQ(prompts.last().text, BILLABLE_HOURS_MESSAGE);
        EXPECT_EQ(entry_dialog.hours_field()->typed_text(), "25");
        // The stored REAL reads back as "1.0" while the dialog is still open.
        EXPECT_EQ(stored(entry, "hours"), "1.0") << "nothing is written while the dialog is open";

        type_into(entry_dialog.hours_field(), "2,25");
        QTest::keyClick(entry_dialog.hours_field(), Qt::Key_Return);
        EXPECT_FALSE(entry_dialog.isVisible());
        return entry_dialog.result();
    });

    time_page->edit_time_entry(entry, id);

    EXPECT_EQ(status(), "Time entry updated.");
    EXPECT_EQ(stored(entry, "hours"), "2.25");
    // Only the one warning for "25" was shown; the correction added none.
    EXPECT_EQ(prompts.shown().size(), 1u);
}

// Up and Down step by 0.1 and show two decimals with a dot: "1,5" and Up gives 1.60. Billable
// hours stop at 0.01 and 24, Duration goes down to 0.00, and text that is not a number steps from
// zero to 0.10.
TEST_F(TimeEntriesKeyboardTest, ArrowKeysStepTheHoursWithinTheirRange) {
    struct Case {
        HoursField::Range range;
        QString typed;
        Qt::Key key;
        QString shown;
    };
    const std::vector<Case> table = {
        {HoursField::Range::Billable, "1,5", Qt::Key_Up, "1.60"},
        {HoursField::Range::Billable, "1,5", Qt::Key_Down, "1.40"},
        {HoursField::Range::Billable, "0.05", Qt::Key_Down, "0.01"},
        {HoursField::Range::Billable, "23.95", Qt::Key_Up, "24.00"},
        {HoursField::Range::Billable, "24", Qt::Key_Up, "24"},
        {HoursField::Range::Billable, "abc", Qt::Key_Up, "0.10"},
        {HoursField::Range::Duration, "0.05", Qt::Key_Down, "0.00"},
        {HoursField::Range::Duration, "", Qt::Key_Up, "0.10"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.typed.toStdString());
        // Built on its own, without a page or dialog, so only the field's key handling is
        // exercised.
        HoursField field(c.range);
        type_into(&field, c.typed);
        QTest::keyClick(&field, c.key);
        EXPECT_EQ(field.typed_text(), c.shown);
    }
}

// The table lists the three entries by date, which puts the clicked one in row 1. Keyboard focus
// then moves through the table and the buttons, and Space on Delete must remove that entry and no
// other.
TEST_F(TimeEntriesKeyboardTest, TabLeavesTheTableAndDeleteActsOnTheClickedRow) {
    const long long id = add_case_row("Case");
    const long long first = add_entry_row(id, "01-02-2026", "1", "first");
    const long long clicked =
        add_entry_row(id, "01-03-2026", "1.25",
                      "Drafted the settlement agreement and sent it to opposing counsel\nfor review");
    const long long last = add_entry_row(id, "01-04-2026", "2", "last");
    build_pages();
    time_page->refresh_time_entries();
    time_page->resize(900, 500);
    show_for_typing(*time_page);
    auto* table = time_page->entry_table();
    const int clicked_row = row_of(clicked);
    ASSERT_EQ(clicked_row, 1);

    // The click goes to the viewport at the centre of the memo cell, as a mouse would land on the
    // row.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(clicked_row, Column::MEMO_COLUMN)).center());
    ASSERT_EQ(QApplication::focusWidget(), table);
    ASSERT_EQ(table->currentRow(), clicked_row);

    // Shift+Tab and Tab leave the table; its current row stays the clicked one.
    QTest::keyClick(table, Qt::Key_Backtab);
    EXPECT_NE(QApplication::focusWidget(), table);
    EXPECT_EQ(table->currentRow(), clicked_row);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), table);
    // Tab order after the table is Add, Edit, Delete, and none of these moves change the table's
    // current row.
    for (QPushButton* next :
         {time_page->add_button(), time_page->edit_button(), time_page->delete_button()}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
        EXPECT_EQ(table->currentRow(), clicked_row);
    }

    // Queues a yes for the next question prompt.
    prompts.push_question(true);
    // Space activates the focused Delete button.
    QTest::keyClick(time_page->delete_button(), Qt::Key_Space);

    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().title, "Delete Time Entry");
    // The question quotes the memo cut short with an ellipsis, and nothing after the newline
    // appears.
    EXPECT_EQ(prompts.last().text,
              "Are you sure you want to delete this time entry?\n\n"
              "'01-03-2026, Email, 1.25 hours, Drafted the settlement agreement and…'");
    EXPECT_EQ(status(), "Time entry deleted.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE id = " + std::to_string(clicked)), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE id IN (" + std::to_string(first) + ", " +
                    std::to_string(last) + ")"),
              2);
    // The table is refilled without the deleted row.
    EXPECT_EQ(table->rowCount(), 2);
}

// A search on the Cases page must not take the Time Entries page's case from under it: the page's
// table, its add, edit and delete all stay with the case its selector shows.
TEST_F(TimeEntriesKeyboardTest, ThePagesCaseHoldsWhileACasesSearchHidesIt) {
    add_case_row("Alpha");
    const long long beta = add_case_row("Beta");
    add_entry_row(beta, "01-02-2026", "1", "beta work");
    build_pages();
    // The search leaves only Alpha listed on the Cases page.
    type_into(cases_page->search_field(), "Alp");
    ASSERT_EQ(listed_cases(), QStringList{"Alpha"});
    time_page->refresh_time_entries();
    auto* selector = time_page->case_selector();
    // On refresh the selector takes the Cases page's selection, Alpha.
    ASSERT_EQ(selector->currentText(), "Alpha");

    // Choosing a case the search hides: the Cases page drops its search to show the shared case.
    QTest::keyClick(selector, Qt::Key_Down);
    ASSERT_EQ(selector->currentText(), "Beta");
    EXPECT_EQ(time_page->entry_table()->rowCount(), 1);
    // The Cases page cleared its search so that Beta can be its selected case as well.
    EXPECT_EQ(cases_page->search_field()->text(), "");
    ASSERT_TRUE(cases_page->get_selected_case());
    EXPECT_EQ(cases_page->get_selected_case()->id, beta);

    // A search typed again hides it; the page goes on working on the case it shows.
    type_into(cases_page->search_field(), "Alp");
    ASSERT_EQ(listed_cases(), QStringList{"Alpha"});
    EXPECT_EQ(time_page->page_case_id(), beta);

    // The add dialog starts on the page's case, not on the one case the search still lists.
    expect_keyboard_time_entry_dialog([](TimeEntryDialog& dialog) {
        EXPECT_EQ(dialog.case_selector()->currentText(), "Beta");
        type_into(dialog.hours_field(), "1,5");
        type_into(dialog.memo_edit(), "added under a search");
    });
    time_page->add_button()->click();
    EXPECT_EQ(status(), "Time Entry Added.");
    const long long added = last_entry_id();
    EXPECT_EQ(stored(added, "case_id"), std::to_string(beta));
    ASSERT_EQ(time_page->entry_table()->rowCount(), 2) << "the new entry is listed at once";

    // row_of finds the new entry's row wherever the date order placed it.
    time_page->entry_table()->setCurrentCell(row_of(added), Column::DATE_COLUMN);
    expect_keyboard_time_entry_dialog([](TimeEntryDialog& dialog) { type_into(dialog.hours_field(), "2"); });
    time_page->edit_button()->click();
    EXPECT_EQ(status(), "Time entry updated.");
    // The REAL 2 reads back as "2.0".
    EXPECT_EQ(stored(added, "hours"), "2.0");

    time_page->entry_table()->setCurrentCell(row_of(added), Column::DATE_COLUMN);
    prompts.push_question(true);
    time_page->delete_button()->click();
    EXPECT_EQ(status(), "Time entry deleted.");
    EXPECT_EQ(time_page->entry_table()->rowCount(), 1);
    EXPECT_EQ(cases_page->search_field()->text(), "Alp") << "the search stayed active throughout";

    // A refresh keeps the case, and edit finds it.
    time_page->refresh_time_entries();
    EXPECT_EQ(selector->currentText(), "Beta");
    ASSERT_EQ(time_page->entry_table()->rowCount(), 1);
    time_page->entry_table()->setCurrentCell(0, Column::DATE_COLUMN);
    // false makes this dialog cancel, so nothing is written; what matters is that edit found a
    // case and an entry.
    expect_time_entry_dialog([](TimeEntryDialog&) {}, false);
    time_page->edit_button()->click();
    EXPECT_NE(status(), "No case selected.");
    // Three dialogs ran: the add, the edit and this cancelled edit. Delete only asked a question.
    EXPECT_EQ(dialogs_run, 3);
}

}  // namespace
}  // namespace qv::testing
