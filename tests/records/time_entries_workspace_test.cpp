/*
 * Drives the Time Entries workspace through direct calls and button clicks against a real SQLite
 * database. It checks how entries are listed and marked, and what add, edit and delete write,
 * refuse or report. It also checks that the selected entry and case survive refills, and that a
 * locked database rolls back with its error text. The fixture provides the database, the pages,
 * scripted prompt answers with a record of every box shown, the recorded statuses, and dialog
 * expectations whose callbacks fill the real dialog before it is accepted or, given false,
 * cancelled.
 */
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QListWidget>
#include "ui/record_table.h"
#include <QTextEdit>
#include <QToolTip>

#include <sqlite3.h>

#include "records_ui_fixture.h"
#include "ui/ui_theme.h"

namespace qv::testing {
namespace {

using Column = records_ui::TimeEntriesWorkspace::Column;
using ShownKind = ui::ShownPrompt::Kind;

class TimeEntriesWorkspaceTest : public RecordsUiTest {
protected:
    // Reads one column top to bottom in display order, so the lists below check both sort order
    // and cell formatting.
    QStringList column_texts(int column) const {
        QStringList texts;
        auto* table = time_page->entry_table();
        for (int row = 0; row < table->rowCount(); ++row) {
            texts << table->text(row, column);
        }
        return texts;
    }

    // Selects the case on the Cases page and the entry's row in the table, as a user would.
    void select_entry(long long case_id, long long entry_id) {
        // Stops the helper when the Cases page cannot select the case. case_selected() then makes
        // the pages act on the selection before the loop looks for the entry's row.
        ASSERT_TRUE(cases_page->select_case(case_id));
        cases_page->case_selected();
        auto* table = time_page->entry_table();
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->text(row, Column::ID_COLUMN) == QString::number(entry_id)) {
                table->setCurrentCell(row, Column::DATE_COLUMN);
                return;
            }
        }
        // Reached only when no row lists the id.
        FAIL() << "entry " << entry_id << " not listed";
    }

    // Reads one column back as SQLite text; an expression such as typeof(hours) may stand in for
    // the column name.
    std::string stored(long long entry_id, const std::string& column) {
        return db
            ->execAndGet("SELECT " + column + " FROM time_entries WHERE id = " + std::to_string(entry_id))
            .getString();
    }
};

// Dates are stored as MM-DD-YYYY text but listed by calendar date. Text order would put 01-05-2027
// before 02-01-2026. Text hours and zero hours both show the invalid marker, and a NULL memo shows
// as empty.
TEST_F(TimeEntriesWorkspaceTest, TableListsEntriesByDate) {
    const long long id = add_case_row("Case");
    const long long invoice = add_invoice_row(id);
    add_entry_row(id, "12-31-2026", "1.5", "december");
    // The quotes make the hours a SQL text literal, so the column holds text and not a number.
    add_entry_row(id, "01-05-2027", "'abc'", "january");
    add_entry_row(id, "02-01-2026", "2", "invoiced", invoice);
    // Written directly to get a type other than the default Email, zero hours and a NULL memo.
    db->exec("INSERT INTO time_entries (case_id, type, date, hours, memo) VALUES (" + std::to_string(id) +
             ", 'Meeting', '12-31-2026', 0, NULL)");

    time_page->load_entries_for_case(id);

    // December 31, 2026 before January 5, 2027; the stored text is listed as it is.
    EXPECT_EQ(column_texts(Column::DATE_COLUMN),
              (QStringList{"02-01-2026", "12-31-2026", "12-31-2026", "01-05-2027"}));
    EXPECT_EQ(column_texts(Column::HOURS_COLUMN),
              (QStringList{"2.00", "1.50", "Invalid — edit required", "Invalid — edit required"}));
    EXPECT_EQ(column_texts(Column::MEMO_COLUMN), (QStringList{"invoiced", "december", "", "january"}));
    EXPECT_EQ(column_texts(Column::TYPE_COLUMN), (QStringList{"Email", "Email", "Meeting", "Email"}));
    EXPECT_EQ(column_texts(Column::INVOICE_STATUS_COLUMN),
              (QStringList{"Invoiced", "Uninvoiced", "Uninvoiced", "Uninvoiced"}));
    auto* table = time_page->entry_table();
    EXPECT_TRUE(table->isColumnHidden(Column::ID_COLUMN));
    // Only row 0, the invoiced entry, is drawn in the theme's muted colour, and in every column;
    // no cell is editable.
    const QColor muted(QLatin1String(ui_theme::MUTED));
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            const bool is_muted = table->model()->index(row, column).data(Qt::ForegroundRole).value<QBrush>().color() == muted;
            EXPECT_EQ(is_muted, row == 0) << row << "," << column;
            EXPECT_FALSE(table->model()->flags(table->model()->index(row, column)) & Qt::ItemIsEditable);
        }
    }

    // A refill replaces the rows; no cell of a longer earlier list survives.
    const long long other = add_case_row("Other");
    add_entry_row(other, "03-03-2026", "3", "only");
    time_page->load_entries_for_case(other);
    EXPECT_EQ(column_texts(Column::MEMO_COLUMN), QStringList{"only"});
    EXPECT_EQ(column_texts(Column::HOURS_COLUMN), QStringList{"3.00"});
}

// The Hours column is too narrow for the invalid marker; hovering the cell shows all of it, and
// a screen reader reads it as the cell's description.
TEST_F(TimeEntriesWorkspaceTest, InvalidHoursCellExplainsItselfOnHover) {
    const long long id = add_case_row("Case");
    add_entry_row(id, "01-02-2026", "'abc'");
    add_entry_row(id, "01-03-2026", "1.5");
    time_page->resize(900, 400);
    // The page must be shown and exposed for visualRect and the tooltip to have real geometry.
    time_page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(time_page.get()));
    time_page->load_entries_for_case(id);
    auto* table = time_page->entry_table();
    EXPECT_EQ(table->columnWidth(Column::HOURS_COLUMN), 75);

    const QPoint at = table->visualRect(table->model()->index(0, Column::HOURS_COLUMN)).center();
    // A ToolTip help event sent to the viewport at the cell's centre does what hovering would.
    QHelpEvent event(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &event);
    ASSERT_TRUE(QToolTip::isVisible());
    const QString shown = QToolTip::text();
    EXPECT_TRUE(shown.startsWith("Invalid — edit required.")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Edit this entry")) << shown.toStdString();
    // The accessible description carries the same full text as the tooltip.
    EXPECT_EQ(table->model()->index(0, Column::HOURS_COLUMN).data(Qt::AccessibleDescriptionRole).toString(), shown);
    // A valid cell needs no explanation.
    EXPECT_TRUE(table->model()->index(1, Column::HOURS_COLUMN).data(Qt::ToolTipRole).toString().isEmpty());
    EXPECT_FALSE(table->model()->index(1, Column::HOURS_COLUMN).data(Qt::AccessibleDescriptionRole).isValid());
    // Hides the tooltip so it does not stay up into later tests.
    QToolTip::hideText();
}

// With no cases, the selector is empty and Add reports a status instead of opening a dialog or
// writing.
TEST_F(TimeEntriesWorkspaceTest, WithoutCasesThereIsNothingToAddTo) {
    time_page->refresh_time_entries();
    EXPECT_EQ(time_page->entry_table()->rowCount(), 0);
    EXPECT_EQ(time_page->case_selector()->count(), 0);

    time_page->add_button()->click();

    EXPECT_EQ(status(), "Add a case before adding time entries.");
    EXPECT_EQ(dialogs_run, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0);
}

// Add with no case given uses the Cases page's selection. It then writes the dialog's values
// exactly as typed and refills the table for the selected case, calling the save callback once per
// write.
TEST_F(TimeEntriesWorkspaceTest, AddWritesTheEntryAndRefillsTheSelectedCase) {
    const long long a = add_case_row("Alpha");
    const long long b = add_case_row("Beta");
    add_entry_row(b, "01-01-2026", "1", "existing");
    build_pages();
    cases_page->select_case(b);
    cases_page->case_selected();
    int saved = 0;

    // Dialog defaults: parented to the main window, every case listed with the selected one
    // current, Email, today's date and 0.01 hours, the lowest billable value.
    expect_time_entry_dialog([&](TimeEntryDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Add Time Entry");
        EXPECT_EQ(dialog.parentWidget(), &main_window);
        ASSERT_EQ(dialog.case_selector()->count(), 2);
        EXPECT_EQ(dialog.case_selector()->itemText(0), "Alpha");
        EXPECT_EQ(dialog.case_selector()->currentText(), "Beta");
        EXPECT_EQ(dialog.type_selector()->currentText(), "Email");
        EXPECT_EQ(dialog.date_edit()->date(), QDate::currentDate());
        EXPECT_EQ(dialog.hours_field()->typed_text(), "0.01");
        dialog.type_selector()->setCurrentText("Meeting");
        dialog.date_edit()->setDate(QDate(2026, 3, 4));
        type_into(dialog.hours_field(), "1.25");
        // Leading spaces and the trailing newline are stored unchanged.
        dialog.memo_edit()->setPlainText("  typed memo\n");
    });
    time_page->open_add_time_entry_dialog(std::nullopt, nullptr, [&]() { ++saved; });

    EXPECT_EQ(status(), "Time Entry Added.");
    EXPECT_EQ(saved, 1);
    SQLite::Statement row(
        *db,
        "SELECT case_id, type, date, hours, typeof(hours), memo, sender IS NULL FROM time_entries "
        "WHERE memo LIKE '%typed%'");
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(row.getColumn(0).getInt64(), b);
    EXPECT_EQ(row.getColumn(1).getString(), "Meeting");
    // The date edit's 4 March 2026 is stored as "03-04-2026".
    EXPECT_EQ(row.getColumn(2).getString(), "03-04-2026");
    EXPECT_DOUBLE_EQ(row.getColumn(3).getDouble(), 1.25);
    EXPECT_EQ(row.getColumn(4).getString(), "real");
    EXPECT_EQ(row.getColumn(5).getString(), "  typed memo\n");
    // sender stays NULL for an entry added here.
    EXPECT_EQ(row.getColumn(6).getInt(), 1);
    EXPECT_EQ(column_texts(Column::MEMO_COLUMN), (QStringList{"existing", "  typed memo\n"}));

    // A given case is preselected; the table keeps showing the selected case.
    QWidget workspace_window;
    expect_time_entry_dialog([&](TimeEntryDialog& dialog) {
        EXPECT_EQ(dialog.parentWidget(), &workspace_window);
        EXPECT_EQ(dialog.case_selector()->currentText(), "Alpha");
    });
    time_page->open_add_time_entry_dialog(a, &workspace_window);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE case_id = " + std::to_string(a)), 1);
    EXPECT_EQ(time_page->entry_table()->rowCount(), 2);

    // A cancelled add neither writes nor calls the callback, so saved stays 1 and the count stays
    // at three: existing, typed and Alpha's.
    expect_time_entry_dialog([](TimeEntryDialog&) {}, false);
    time_page->open_add_time_entry_dialog(a, nullptr, [&]() { ++saved; });
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 3);
}

// The edit dialog starts from the stored values. An unknown type falls back to Email, and a date
// that is not a valid MM-DD-YYYY date, such as 2026-07-04 or 02-30-2026, falls back to today.
TEST_F(TimeEntriesWorkspaceTest, EditDialogStartsFromTheStoredValues) {
    const long long id = add_case_row("Case");
    build_pages();
    struct Case {
        std::string type;
        std::string date;
        QString shown_type;
        QDate shown_date;
    };
    const std::vector<Case> table = {
        {"Meeting", "07-04-2026", "Meeting", QDate(2026, 7, 4)},
        {"Fax", "2026-07-04", "Email", QDate::currentDate()},
        {"Phone Call", "02-30-2026", "Phone Call", QDate::currentDate()},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.type + " " + c.date);
        const long long entry = add_entry_row(id, c.date, "1.5", "stored memo");
        // The type is set by UPDATE because add_entry_row always writes Email.
        db->exec("UPDATE time_entries SET type = '" + c.type + "' WHERE id = " + std::to_string(entry));
        expect_time_entry_dialog(
            [&](TimeEntryDialog& dialog) {
                EXPECT_EQ(dialog.windowTitle(), "Edit Time Entry");
                // Edit offers no case selector.
                EXPECT_EQ(dialog.case_selector(), nullptr);
                EXPECT_EQ(dialog.type_selector()->currentText(), c.shown_type);
                EXPECT_EQ(dialog.date_edit()->date(), c.shown_date);
                EXPECT_EQ(dialog.hours_field()->typed_text(), "1.50");
                EXPECT_EQ(dialog.memo_edit()->toPlainText(), "stored memo");
            },
            false);
        // Each dialog is cancelled, so the stored type must be unchanged.
        time_page->edit_time_entry(entry, id);
        EXPECT_EQ(stored(entry, "type"), c.type) << "cancel leaves the entry as it was";
    }
    // Valid stored hours raise no warning before editing.
    EXPECT_TRUE(prompts.shown().empty());
}

// With no ids given, edit acts on the selected entry and case. An emptied memo is stored as empty
// text, not NULL.
TEST_F(TimeEntriesWorkspaceTest, EditWritesTheEntryAndRefillsTheTable) {
    const long long id = add_case_row("Case");
    const long long entry = add_entry_row(id, "01-02-2026", "1", "old memo");
    build_pages();
    select_entry(id, entry);
    int saved = 0;
    expect_time_entry_dialog([](TimeEntryDialog& dialog) {
        dialog.type_selector()->setCurrentText("Text");
        dialog.date_edit()->setDate(QDate(2025, 11, 9));
        type_into(dialog.hours_field(), "2.5");
        dialog.memo_edit()->setPlainText("");
    });

    // Both ids left empty, so the page's selection decides which entry is edited.
    time_page->edit_time_entry(std::nullopt, std::nullopt, nullptr, [&]() { ++saved; });

    EXPECT_EQ(status(), "Time entry updated.");
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(stored(entry, "type"), "Text");
    // The date edit's 9 November 2025 is stored as "11-09-2025".
    EXPECT_EQ(stored(entry, "date"), "11-09-2025");
    EXPECT_EQ(stored(entry, "hours"), "2.5");
    EXPECT_EQ(stored(entry, "memo"), "");
    EXPECT_EQ(column_texts(Column::HOURS_COLUMN), QStringList{"2.50"});
}

// Text hours raise a warning before the dialog opens, the field starts at 0.10, and saving
// replaces the text with a REAL.
TEST_F(TimeEntriesWorkspaceTest, InvalidStoredHoursAreReportedBeforeEditingAtOneTenth) {
    const long long id = add_case_row("Case");
    const long long entry = add_entry_row(id, "01-02-2026", "'abc'");
    build_pages();
    select_entry(id, entry);
    EXPECT_EQ(column_texts(Column::HOURS_COLUMN), QStringList{"Invalid — edit required"});
    expect_time_entry_dialog([&](TimeEntryDialog& dialog) {
        ASSERT_EQ(prompts.shown().size(), 1u) << "the warning comes before the dialog";
        EXPECT_EQ(prompts.last().icon, ui::MessageIcon::Warning);
        EXPECT_EQ(prompts.last().title, "Invalid Stored Hours");
        EXPECT_EQ(
            prompts.last().text,
            "This entry contains invalid legacy hours. Enter corrected hours and save it; the invalid value "
            "is excluded from billing until corrected.");
        EXPECT_EQ(dialog.hours_field()->typed_text(), "0.10");
        type_into(dialog.hours_field(), "3");
    });

    time_page->edit_button()->click();

    EXPECT_EQ(stored(entry, "typeof(hours)"), "real");
    EXPECT_EQ(stored(entry, "hours"), "3.0");
    EXPECT_EQ(column_texts(Column::HOURS_COLUMN), QStringList{"3.00"});
}

// Edit and Delete on an invoiced entry each show one plain message and never open a dialog or ask
// a question.
TEST_F(TimeEntriesWorkspaceTest, InvoicedEntriesCanBeNeitherEditedNorDeleted) {
    const long long id = add_case_row("Case");
    const long long entry = add_entry_row(id, "01-02-2026", "1", "billed", add_invoice_row(id));
    build_pages();
    select_entry(id, entry);
    struct Case {
        QPushButton* button;
        QString title;
        QString text;
    };
    const std::vector<Case> table = {
        {time_page->edit_button(), "Edit Time Entry",
         "Invoiced time entries cannot be edited because the invoice is an immutable snapshot."},
        {time_page->delete_button(), "Delete Time Entry",
         "Invoiced time entries cannot be deleted because the invoice is an immutable snapshot."},
    };
    for (const auto& c : table) {
        prompts.clear();
        // A yes is queued; the Message kind below shows it was never asked for.
        prompts.push_question(true);
        c.button->click();
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.last().kind, ShownKind::Message);
        EXPECT_EQ(prompts.last().title, c.title);
        EXPECT_EQ(prompts.last().text, c.text);
        // The prompts are replaced whole, so nothing from this case carries into the next one.
        prompts = ui::ScriptedPrompts();
    }
    EXPECT_EQ(dialogs_run, 0);
    EXPECT_EQ(stored(entry, "memo"), "billed");
}

// "No" keeps both entries; "yes" deletes only the selected one and calls the save callback just
// once.
TEST_F(TimeEntriesWorkspaceTest, DeleteAsksAndRemovesTheEntry) {
    const long long id = add_case_row("Case");
    const long long entry = add_entry_row(id, "01-02-2026", "1");
    add_entry_row(id, "01-03-2026", "1");
    build_pages();
    select_entry(id, entry);
    int saved = 0;

    prompts.push_question(false);
    time_page->delete_time_entry(std::nullopt, std::nullopt, nullptr, [&]() { ++saved; });
    EXPECT_EQ(prompts.last().kind, ShownKind::Question);
    EXPECT_EQ(prompts.last().title, "Delete Time Entry");
    // The question names the entry it deletes: date, type, hours and the start of the memo.
    EXPECT_EQ(prompts.last().text,
              "Are you sure you want to delete this time entry?\n\n'01-02-2026, Email, 1.00 hours, memo'");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 2);

    prompts.push_question(true);
    time_page->delete_time_entry(std::nullopt, std::nullopt, nullptr, [&]() { ++saved; });
    EXPECT_EQ(status(), "Time entry deleted.");
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE id = " + std::to_string(entry)), 0);
    EXPECT_EQ(time_page->entry_table()->rowCount(), 1);
}

// Every action that refills the table leaves the same entry selected, wherever its row went, or
// nothing; an action with nothing selected says so instead of acting on the row in its place.
TEST_F(TimeEntriesWorkspaceTest, TheSelectionStaysOnTheSameEntryOrNone) {
    // The selection follows entry second through an add before it, an edit to an earlier date and
    // its deletion. Then switching cases drops any selection.
    const long long id = add_case_row("Case");
    const long long other_case = add_case_row("Other");
    const long long first = add_entry_row(id, "01-02-2026", "1", "first");
    const long long second = add_entry_row(id, "01-03-2026", "1", "second");
    build_pages();
    select_entry(id, second);
    // Reads the page's selected entry id afresh on each call.
    const auto selected = [this]() { return time_page->get_selected_entry_id(); };

    // An entry added before it moves its row down.
    expect_time_entry_dialog([](TimeEntryDialog& dialog) {
        dialog.date_edit()->setDate(QDate(2026, 1, 1));
        type_into(dialog.hours_field(), "0.5");
    });
    // The 1 January 2026 entry sorts first, pushing second from row 1 to row 2.
    time_page->open_add_time_entry_dialog();
    ASSERT_EQ(time_page->entry_table()->rowCount(), 3);
    EXPECT_EQ(selected(), second);
    EXPECT_EQ(time_page->entry_table()->currentRow(), 2);

    time_page->refresh_time_entries();
    EXPECT_EQ(selected(), second);

    // Edited to an earlier date: its row moves up, it stays selected.
    expect_time_entry_dialog([](TimeEntryDialog& dialog) { dialog.date_edit()->setDate(QDate(2025, 12, 1)); });
    // Moved to 1 December 2025, second becomes the earliest entry, row 0.
    time_page->edit_time_entry();
    EXPECT_EQ(selected(), second);
    EXPECT_EQ(time_page->entry_table()->currentRow(), 0);

    // Deleted: nothing selected, so the next delete asks for a selection.
    prompts.push_question(true);
    time_page->delete_time_entry();
    EXPECT_EQ(status(), "Time entry deleted.");
    EXPECT_EQ(selected(), std::nullopt);
    // With nothing selected the second delete reports so, and entry first, now in the deleted
    // entry's place, is kept.
    time_page->delete_time_entry();
    EXPECT_EQ(status(), "No time entry selected.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE id = " + std::to_string(first)), 1);

    // Another case's entries never keep a selection, also when the first case comes back.
    select_entry(id, first);
    ASSERT_TRUE(cases_page->select_case(other_case));
    cases_page->case_selected();
    // Selecting another case clears the selection, and coming back to the first case does not
    // restore it.
    EXPECT_EQ(selected(), std::nullopt);
    ASSERT_TRUE(cases_page->select_case(id));
    cases_page->case_selected();
    EXPECT_EQ(selected(), std::nullopt);
    time_page->edit_time_entry();
    EXPECT_EQ(status(), "No time entry selected.");
}

// Edit and delete each refuse a missing entry, a missing case, or an entry that belongs to another
// case. None of these runs a dialog or removes the one entry.
TEST_F(TimeEntriesWorkspaceTest, EditAndDeleteNeedAnEntryOfTheCase) {
    const long long mine = add_case_row("Mine");
    const long long other = add_case_row("Other");
    const long long entry = add_entry_row(other, "01-02-2026", "1");
    build_pages();
    using Op = void (records_ui::TimeEntriesWorkspace::*)(std::optional<long long>, std::optional<long long>,
                                                          QWidget*, const std::function<void()>&);
    const Op edit = &records_ui::TimeEntriesWorkspace::edit_time_entry;
    const Op remove = &records_ui::TimeEntriesWorkspace::delete_time_entry;
    struct Case {
        const char* name;
        Op op;
        std::optional<long long> entry_id;
        std::optional<long long> case_id;
        QString status;
        QString box;
    };
    const std::vector<Case> table = {
        {"edit without entry", edit, std::nullopt, mine, "No time entry selected.", {}},
        {"edit without case", edit, entry, std::nullopt, "No case selected.", {}},
        {"edit entry of another case", edit, entry, mine, "Time entry not found.", {}},
        {"delete without entry", remove, std::nullopt, mine, "No time entry selected.", {}},
        {"delete without case", remove, entry, std::nullopt, "No case selected.", {}},
        {"delete entry of another case", remove, entry, mine, {}, "Time entry was not found for this case."},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        prompts.clear();
        // A yes is queued in case a question is asked, so a wrong deletion would go through and be
        // counted below.
        prompts.push_question(true);
        (time_page.get()->*c.op)(c.entry_id, c.case_id, nullptr, {});
        EXPECT_EQ(status(), c.status);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(prompts.shown().empty());
        } else {
            ASSERT_EQ(prompts.shown().size(), 1u);
            EXPECT_EQ(prompts.last().title, "Delete Time Entry");
            EXPECT_EQ(prompts.last().text, c.box);
        }
        prompts = ui::ScriptedPrompts();
    }
    EXPECT_EQ(dialogs_run, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 1);
}

// The page's selector and the Cases page share one selected case. A refresh keeps it while it
// exists, moves to the first listed case when it is gone, and leaves nothing shown when no cases
// remain.
TEST_F(TimeEntriesWorkspaceTest, CaseSelectorAndCasesListShareTheSelectedCase) {
    const long long a = add_case_row("Alpha");
    const long long b = add_case_row("Beta");
    add_entry_row(b, "01-01-2026", "1");
    build_pages();
    auto* selector = time_page->case_selector();

    time_page->refresh_time_entries();
    ASSERT_EQ(selector->count(), 2);
    // With no earlier choice, refresh takes the first case, Alpha, and the Cases page selects it
    // too.
    EXPECT_EQ(selector->currentText(), "Alpha");
    EXPECT_EQ(cases_page->get_selected_case()->id, a);
    EXPECT_EQ(time_page->entry_table()->rowCount(), 0);

    // Changing the selector selects Beta on the Cases page and lists its entry.
    selector->setCurrentIndex(1);
    EXPECT_EQ(cases_page->get_selected_case()->id, b);
    EXPECT_EQ(time_page->entry_table()->rowCount(), 1);

    // A refresh keeps the case and lists cases added meanwhile.
    add_case_row("Aardvark");
    time_page->refresh_time_entries();
    EXPECT_EQ(selector->count(), 3);
    EXPECT_EQ(selector->currentText(), "Beta");
    EXPECT_EQ(time_page->entry_table()->rowCount(), 1);

    // Its case gone, the first case becomes current.
    db->exec("DELETE FROM cases WHERE id = " + std::to_string(b));
    cases_page->load_cases();
    time_page->refresh_time_entries();
    // Aardvark is now listed first, so it becomes current on both pages.
    EXPECT_EQ(selector->currentText(), "Aardvark");
    EXPECT_EQ(cases_page->get_selected_case()->name, "Aardvark");

    db->exec("DELETE FROM cases");
    cases_page->load_cases();
    time_page->refresh_time_entries();
    EXPECT_EQ(selector->count(), 0);
    EXPECT_EQ(time_page->entry_table()->rowCount(), 0);
    // With no cases, no case id is shown.
    EXPECT_EQ(time_page->shown_case_id(), std::nullopt);
}

// A second connection holds a write lock while each add, edit and delete runs, so its write fails
// with SQLite's "database is locked". The status carries that text, no transaction is left open,
// and no callback or change survives.
TEST_F(TimeEntriesWorkspaceTest, DatabaseFailuresRollBackAndReportTheDatabaseText) {
    const long long id = add_case_row("Case");
    const long long entry = add_entry_row(id, "01-02-2026", "1", "kept");
    build_pages();
    int saved = 0;
    struct Case {
        const char* operation;
        std::function<void()> run;
        QString status;
    };
    const std::vector<Case> table = {
        {"add",
         [&]() {
             expect_time_entry_dialog(
                 [](TimeEntryDialog& dialog) { dialog.memo_edit()->setPlainText("new"); });
             time_page->open_add_time_entry_dialog(id, nullptr, [&]() { ++saved; });
         },
         "Error adding time entry: database is locked"},
        {"edit",
         [&]() {
             expect_time_entry_dialog(
                 [](TimeEntryDialog& dialog) { dialog.memo_edit()->setPlainText("changed"); });
             time_page->edit_time_entry(entry, id, nullptr, [&]() { ++saved; });
         },
         "Error updating time entry: database is locked"},
        {"delete",
         [&]() {
             prompts.push_question(true);
             time_page->delete_time_entry(entry, id, nullptr, [&]() { ++saved; });
         },
         "Error deleting time entry: database is locked"},
    };
    // Opens the fixture's database file a second time, as a separate connection.
    SQLite::Database other((dir.path() / "pellamon.db").string(), SQLite::OPEN_READWRITE);
    for (const auto& c : table) {
        SCOPED_TRACE(c.operation);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, so the page's write on its own
        // connection cannot go through.
        other.exec("BEGIN IMMEDIATE");
        c.run();
        // The lock is released before checking, so the count and memo reads below can run.
        other.exec("ROLLBACK");
        EXPECT_EQ(status(), c.status);
        // Autocommit on means the failed operation left no transaction open on the page's
        // connection.
        EXPECT_NE(sqlite3_get_autocommit(db->getHandle()), 0);
    }
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 1);
    // The edit's "changed" memo was never stored.
    EXPECT_EQ(stored(entry, "memo"), "kept");
}

}  // namespace
}  // namespace qv::testing
