/*
 * Drives the Cases page and its dialogs through the RecordsUiTest fixture, whose scripted prompts,
 * recorded status messages and dialog hooks take the place of a user. A typical test writes rows
 * straight into the database and scripts the next CaseDialog with expect_case_dialog. It then
 * calls a page action and checks the status text, the prompts shown, the listed cases and the
 * stored rows. Where selecting, editing or deleting a case must refill or empty the Time Entries
 * page's table, that table is checked too. A final test applies the application style sheet and
 * checks that dialog text areas keep a minimum height.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include "ui/record_table.h"
#include <QTest>
#include <QTextEdit>

#include <sqlite3.h>

#include "records_ui_fixture.h"
#include "ui/ui_theme.h"

namespace qv::testing {
namespace {

using ShownKind = ui::ShownPrompt::Kind;

// An empty subclass, so these tests run under a suite name of their own with the shared fixture.
class CasesWorkspaceTest : public RecordsUiTest {};

// Zeta is loaded into the list before the dialog runs, so the check after adding shows the list
// being reloaded in code point order. The blank client becomes NULL, the docket is trimmed, the
// notes stay as typed, and the start date stays NULL because its box is never ticked.
TEST_F(CasesWorkspaceTest, AddCaseStoresTrimmedValuesAndListsTheCase) {
    add_case_row("Zeta");
    cases_page->load_cases();
    expect_case_dialog([](CaseDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Add Case");
        dialog.name_edit()->setText("  Smith v. Jones  ");
        dialog.client_edit()->setText("   ");
        dialog.docket_edit()->setText(" CV-1 ");
        dialog.notes_edit()->setPlainText("  as typed ");
    });

    cases_page->add_case();

    EXPECT_EQ(status(), "Case Added: Smith v. Jones");
    EXPECT_EQ(listed_cases(), (QStringList{"Smith v. Jones", "Zeta"}));
    SQLite::Statement row(
        *db,
        "SELECT name, client_name IS NULL, docket_number, case_notes, case_start_date IS NULL "
        "FROM cases WHERE name LIKE 'Smith%'");
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(row.getColumn(0).getString(), "Smith v. Jones");
    EXPECT_EQ(row.getColumn(1).getInt(), 1);
    EXPECT_EQ(row.getColumn(2).getString(), "CV-1");
    EXPECT_EQ(row.getColumn(3).getString(), "  as typed ");
    EXPECT_EQ(row.getColumn(4).getInt(), 1);
}

// Pressing Save with a blank name does not close the dialog: the result stays Rejected, the label
// shows the validation message, and focus returns to the name field. After the callback types a
// name, the add goes through and exactly one row is stored.
TEST_F(CasesWorkspaceTest, BlankNameKeepsTheDialogOpenUntilANameIsTyped) {
    expect_case_dialog([](CaseDialog& dialog) {
        dialog.name_edit()->setText("   ");
        dialog.button_box()->button(QDialogButtonBox::Save)->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(dialog.validation_label()->text(), "Case Name is required.");
        EXPECT_EQ(dialog.focusWidget(), dialog.name_edit());
        dialog.name_edit()->setText("Named");
    });

    cases_page->add_case();

    EXPECT_EQ(count("SELECT COUNT(*) FROM cases WHERE name = 'Named'"), 1);
}

// Passing false as the second argument makes the scripted dialog be cancelled. Nothing is stored
// and no status message is sent.
TEST_F(CasesWorkspaceTest, CancelledDialogWritesNothing) {
    expect_case_dialog([](CaseDialog& dialog) { dialog.name_edit()->setText("Never"); }, false);
    cases_page->add_case();
    EXPECT_EQ(count("SELECT COUNT(*) FROM cases"), 0);
    EXPECT_TRUE(statuses.isEmpty());
}

// On the add path a duplicate is reported only through the status, without a message box. "ALPHA"
// differs in letter case, so it is accepted as a new name. The later search matches both names
// without regard to case, and they are listed in code point order: 'L' (0x4C) sorts before 'l'
// (0x6C).
TEST_F(CasesWorkspaceTest, DuplicateNameIsRefusedButLetterCaseMakesANewName) {
    add_case_row("Alpha");
    expect_case_dialog([](CaseDialog& dialog) { dialog.name_edit()->setText(" Alpha "); });
    cases_page->add_case();
    EXPECT_EQ(status(), "Case already exists.");
    EXPECT_TRUE(prompts.shown().empty());

    expect_case_dialog([](CaseDialog& dialog) {
        // The refused values are not kept for the next attempt.
        EXPECT_EQ(dialog.name_edit()->text(), "");
        dialog.name_edit()->setText("ALPHA");
    });
    cases_page->add_case();
    EXPECT_EQ(status(), "Case Added: ALPHA");

    cases_page->search_field()->setText("alpha");
    EXPECT_EQ(listed_cases(), (QStringList{"ALPHA", "Alpha"}));
}

// Each setText changes the field and reloads the list without any button. The search text is
// trimmed before matching, so "  cv-2024-00 " matches both dockets.
TEST_F(CasesWorkspaceTest, SearchFieldReloadsTheListOnEveryChange) {
    add_case_row("Brown");
    add_case_row("Smith v. Jones");
    db->exec("UPDATE cases SET docket_number = 'CV-2024-001' WHERE name = 'Smith v. Jones'");
    db->exec("UPDATE cases SET docket_number = 'CV-2024-002' WHERE name = 'Brown'");
    cases_page->load_cases();

    cases_page->search_field()->setText("  cv-2024-00 ");
    EXPECT_EQ(listed_cases(), (QStringList{"Brown", "Smith v. Jones"}));
    cases_page->search_field()->setText("001");
    EXPECT_EQ(listed_cases(), (QStringList{"Smith v. Jones"}));

    // "Refresh" reads the field again, and sees rows written meanwhile.
    add_case_row("Another 001 matter");
    cases_page->refresh_button()->click();
    EXPECT_EQ(listed_cases(), (QStringList{"Another 001 matter", "Smith v. Jones"}));

    cases_page->search_field()->clear();
    EXPECT_EQ(listed_cases(), (QStringList{"Another 001 matter", "Brown", "Smith v. Jones"}));
}

// The box is ticked and the date editor enabled only for a real date in yyyy-MM-dd form. Another
// layout or an impossible date such as 2024-02-30 leaves the box unticked and shows today's date.
// values() returns a null start date whenever the box is unticked, so an unreadable stored date is
// dropped if the dialog is saved.
TEST_F(CasesWorkspaceTest, CaseDialogStartsFromTheStoredStartDate) {
    struct Case {
        std::optional<std::string> stored;
        bool ticked;
        QDate shown;
    };
    const std::vector<Case> table = {
        {"2024-02-29", true, QDate(2024, 2, 29)},
        {"29/02/2024", false, QDate::currentDate()},
        {"2024-02-30", false, QDate::currentDate()},
        {std::nullopt, false, QDate::currentDate()},
    };
    for (const auto& c : table) {
        cases::CaseRecord record;
        record.name = "Case";
        record.case_start_date = c.stored;
        CaseDialog dialog("Edit Case", record);
        const std::string label = c.stored.value_or("null");
        EXPECT_EQ(dialog.start_date_check()->isChecked(), c.ticked) << label;
        EXPECT_EQ(dialog.start_date_edit()->isEnabled(), c.ticked) << label;
        EXPECT_EQ(dialog.start_date_edit()->date(), c.shown) << label;
        EXPECT_EQ(dialog.values().case_start_date, c.ticked ? c.stored : std::nullopt) << label;
    }
}

// build_pages rebuilds the pages so they see the rows written directly. Selecting the case fills
// the Time Entries table with its one entry. Editing from the page parents the dialog to the main
// window and reports the old and new names. The cleared client and unticked start date become
// null, while the untouched notes survive. After the save the Time Entries table is left empty.
TEST_F(CasesWorkspaceTest, EditWritesEveryFieldEmptiesTheEntryTableAndCallsBack) {
    const long long id = add_case_row("Old Name");
    db->exec(
        "UPDATE cases SET client_name = 'Client', case_start_date = '2020-05-06', case_notes = 'n' WHERE id "
        "= " +
        std::to_string(id));
    add_entry_row(id, "01-01-2026", "1");
    build_pages();
    ASSERT_TRUE(cases_page->select_case(id));
    cases_page->case_selected();
    ASSERT_EQ(time_page->entry_table()->rowCount(), 1);

    expect_case_dialog([&](CaseDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Edit Case");
        EXPECT_EQ(dialog.parentWidget(), &main_window);
        EXPECT_EQ(dialog.client_edit()->text(), "Client");
        EXPECT_EQ(dialog.notes_edit()->toPlainText(), "n");
        dialog.name_edit()->setText(" New Name ");
        dialog.client_edit()->clear();
        dialog.start_date_check()->setChecked(false);
    });
    cases_page->edit_case();

    EXPECT_EQ(status(), QString("Case Updated: Old Name → New Name"));
    auto stored = cases::get_case_record(*db, id);
    EXPECT_EQ(stored->name, "New Name");
    EXPECT_EQ(stored->client_name, std::nullopt);
    EXPECT_EQ(stored->case_start_date, std::nullopt);
    EXPECT_EQ(stored->case_notes, "n");
    EXPECT_EQ(listed_cases(), QStringList{"New Name"});
    EXPECT_EQ(time_page->entry_table()->rowCount(), 0);

    // The Case Workspace's way in: its own parent and a callback after saving.
    QWidget workspace_window;
    int saved = 0;
    expect_case_dialog([&](CaseDialog& dialog) {
        EXPECT_EQ(dialog.parentWidget(), &workspace_window);
        dialog.name_edit()->setText("Third Name");
    });
    EXPECT_TRUE(cases_page->edit_case_by_id(id, &workspace_window, [&]() { ++saved; }));
    EXPECT_EQ(saved, 1);

    // A cancelled dialog makes edit_case_by_id return false and skip the callback, so the count
    // stays at 1.
    expect_case_dialog([](CaseDialog&) {}, false);
    EXPECT_FALSE(cases_page->edit_case_by_id(id, &workspace_window, [&]() { ++saved; }));
    EXPECT_EQ(saved, 1);
}

// On the edit path a name conflict refuses the whole update, so the docket typed alongside is not
// written either. Besides the status, a message box is shown. A null parent falls back to the main
// window as the box's parent, and the callback is never run.
TEST_F(CasesWorkspaceTest, RenameToAnExistingNameIsRefusedAndChangesNothing) {
    add_case_row("Taken");
    const long long id = add_case_row("Mine");
    int saved = 0;
    expect_case_dialog([](CaseDialog& dialog) {
        dialog.name_edit()->setText("Taken");
        dialog.docket_edit()->setText("D-9");
    });

    EXPECT_FALSE(cases_page->edit_case_by_id(id, nullptr, [&]() { ++saved; }));

    EXPECT_EQ(saved, 0);
    EXPECT_EQ(status(), "Case already exists.");
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().title, "Edit Case");
    EXPECT_EQ(prompts.last().text, "A case with that name already exists.");
    EXPECT_EQ(prompts.last().parent, &main_window);
    EXPECT_EQ(cases::get_case_record(*db, id)->docket_number, std::nullopt);
    EXPECT_EQ(cases::get_case_record(*db, id)->name, "Mine");
}

// In the first pass no dialog is scripted, because the case is gone before the edit starts. In the
// second pass the row is deleted from inside the dialog callback, so the save finds nothing to
// update. Both passes end with the same single "Case Not Found" box, and neither writes a row.
TEST_F(CasesWorkspaceTest, EditOfACaseDeletedElsewhereSaysItNoLongerExists) {
    const long long id = add_case_row("Vanishing");
    struct Case {
        const char* when;
        bool dialog_opens;
    };
    for (const Case c : {Case{"before the edit", false}, Case{"while the dialog is open", true}}) {
        SCOPED_TRACE(c.when);
        const long long case_id = c.dialog_opens ? add_case_row("Vanishing too") : id;
        if (c.dialog_opens) {
            expect_case_dialog([&](CaseDialog& dialog) {
                db->exec("DELETE FROM cases WHERE id = " + std::to_string(case_id));
                dialog.name_edit()->setText("Renamed");
            });
        } else {
            db->exec("DELETE FROM cases WHERE id = " + std::to_string(case_id));
        }
        prompts.clear();
        EXPECT_FALSE(cases_page->edit_case_by_id(case_id));
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.last().title, "Case Not Found");
        EXPECT_EQ(prompts.last().text, "This case no longer exists.");
        EXPECT_EQ(count("SELECT COUNT(*) FROM cases"), 0);
    }
}

// Each action is called through a pointer to member with the list loaded but nothing selected.
// Each reports through the status alone, with no prompt and no deletion.
TEST_F(CasesWorkspaceTest, EditAndDeleteNeedASelectedCase) {
    add_case_row("Unselected");
    cases_page->load_cases();
    for (auto action : {&records_ui::CasesWorkspace::edit_case, &records_ui::CasesWorkspace::delete_case}) {
        statuses.clear();
        (cases_page.get()->*action)();
        EXPECT_EQ(status(), "No case selected.");
    }
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM cases"), 1);
}

// The invoice check runs before the confirmation question, so the only prompt is a Message and no
// Question is asked.
TEST_F(CasesWorkspaceTest, DeleteIsRefusedBeforeAnyQuestionWhenInvoicesExist) {
    const long long id = add_case_row("Invoiced");
    add_invoice_row(id);
    cases_page->load_cases();
    cases_page->select_case(id);

    cases_page->delete_case();

    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().kind, ShownKind::Message);
    EXPECT_EQ(prompts.last().title, "Delete Case");
    EXPECT_EQ(prompts.last().text, "Cases with permanent invoice history cannot be deleted.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM cases"), 1);
}

// push_question queues the answer to the next question. Answering no deletes nothing and skips the
// refresh callback. Answering yes removes the case and both of its entries, keeps the other case's
// entry, and leaves the communication unlinked. It then reloads the list, empties the entry table
// and passes the deleted id to the refresh callback once.
TEST_F(CasesWorkspaceTest, DeleteRemovesTheEntriesAndLeavesCommunicationsUnlinked) {
    const long long keep = add_case_row("Keep");
    const long long id = add_case_row("Doomed");
    add_entry_row(id, "01-01-2026", "1");
    add_entry_row(id, "01-02-2026", "2");
    add_entry_row(keep, "01-02-2026", "2");
    db->exec("INSERT INTO communications (source, linked_case_id) VALUES ('email', " + std::to_string(id) +
             ")");
    std::vector<long long> refreshed;
    cases_page->set_refresh_case_workspace([&](long long case_id) { refreshed.push_back(case_id); });
    cases_page->load_cases();
    cases_page->select_case(id);
    cases_page->case_selected();
    ASSERT_EQ(time_page->entry_table()->rowCount(), 2);

    prompts.push_question(false);
    cases_page->delete_case();
    EXPECT_EQ(prompts.last().kind, ShownKind::Question);
    EXPECT_EQ(prompts.last().title, "Delete Case");
    EXPECT_EQ(prompts.last().text, "Are you sure you want to delete 'Doomed' and all of its time entries?");
    EXPECT_EQ(count("SELECT COUNT(*) FROM cases"), 2);
    EXPECT_TRUE(refreshed.empty());

    prompts.push_question(true);
    cases_page->delete_case();
    EXPECT_EQ(status(), "Deleted case 'Doomed' and all time entries.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM cases"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM communications WHERE linked_case_id IS NULL"), 1);
    EXPECT_EQ(listed_cases(), QStringList{"Keep"});
    EXPECT_EQ(time_page->entry_table()->rowCount(), 0);
    EXPECT_EQ(refreshed, std::vector<long long>{id});
}

// For each operation, a second connection holds a write lock while the operation runs, so the
// shared connection's write fails with "database is locked". The table gives the expected status
// and, for edit only, the text of the box shown. After each run the lock is released, and the
// shared connection must be back in autocommit mode with the stored case unchanged.
TEST_F(CasesWorkspaceTest, DatabaseFailuresRollBackAndReportInTheOperationsWords) {
    const long long id = add_case_row("Existing");
    cases_page->load_cases();
    struct Case {
        const char* operation;
        std::function<void()> run;
        QString status;
        QString box;  // the information box shown, if any
    };
    const std::vector<Case> table = {
        {"add",
         [&]() {
             expect_case_dialog([](CaseDialog& dialog) { dialog.name_edit()->setText("New"); });
             cases_page->add_case();
         },
         "Error adding case: database is locked",
         {}},
        {"edit",
         [&]() {
             expect_case_dialog([](CaseDialog& dialog) { dialog.name_edit()->setText("Changed"); });
             EXPECT_FALSE(cases_page->edit_case_by_id(id));
         },
         "The case could not be updated.", "The case could not be updated."},
        {"delete",
         [&]() {
             cases_page->select_case(id);
             prompts.push_question(true);
             cases_page->delete_case();
         },
         "Error deleting case: database is locked",
         {}},
    };
    // Opens a second connection to the fixture's database file, separate from db, so its lock
    // blocks db's writes.
    SQLite::Database other((dir.path() / "pellamon.db").string(), SQLite::OPEN_READWRITE);
    for (const auto& c : table) {
        SCOPED_TRACE(c.operation);
        prompts.clear();
        // BEGIN IMMEDIATE takes the write lock at once instead of waiting for the first write.
        other.exec("BEGIN IMMEDIATE");
        c.run();
        other.exec("ROLLBACK");
        EXPECT_EQ(status(), c.status);
        // The shared connection holds no transaction afterwards.
        EXPECT_NE(sqlite3_get_autocommit(db->getHandle()), 0);
        if (!c.box.isEmpty()) {
            ASSERT_FALSE(prompts.shown().empty());
            EXPECT_EQ(prompts.last().title, "Edit Case");
            EXPECT_EQ(prompts.last().text, c.box);
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM cases"), 1);
    EXPECT_EQ(cases::get_case_record(*db, id)->name, "Existing");
}

// Until set_open_case_workspace installs a callback, the View button is disabled and activating an
// item opens nothing. Once a callback is installed, View with no selection only reports a status.
// Activating the item and pressing View on the selected case each open it once, which gives two
// recorded ids.
TEST_F(CasesWorkspaceTest, ViewingACaseNeedsTheCaseWorkspace) {
    const long long id = add_case_row("Viewed");
    cases_page->load_cases();
    auto* item = cases_page->case_list()->item(0);
    EXPECT_FALSE(cases_page->view_button()->isEnabled());
    Q_EMIT cases_page->case_list()->itemActivated(item);  // nothing to open yet

    std::vector<long long> opened;
    cases_page->set_open_case_workspace([&](long long case_id) { opened.push_back(case_id); });
    EXPECT_TRUE(cases_page->view_button()->isEnabled());
    cases_page->view_button()->click();
    EXPECT_EQ(status(), "No case selected.");
    EXPECT_TRUE(opened.empty());

    Q_EMIT cases_page->case_list()->itemActivated(item);
    cases_page->select_case(id);
    cases_page->view_button()->click();
    EXPECT_EQ(opened, (std::vector<long long>{id, id}));
}

// Clicks the second item with a real mouse event. Selecting it names the case in the status, fills
// the Time Entries table with its two entries and records its id as the shown case.
TEST_F(CasesWorkspaceTest, ClickingACaseShowsItsEntriesAndNamesIt) {
    const long long first = add_case_row("First");
    const long long second = add_case_row("Second");
    add_entry_row(first, "01-01-2026", "1");
    add_entry_row(second, "01-01-2026", "1");
    add_entry_row(second, "01-02-2026", "1");
    build_pages();
    time_page->refresh_time_entries();
    cases_page->resize(600, 400);
    cases_page->show();
    auto* list = cases_page->case_list();
    // The item rectangles used for the click are valid only once the page is shown and laid out,
    // so the test waits for the window to be exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cases_page.get()));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());

    EXPECT_EQ(status(), "Selected: Second");
    EXPECT_EQ(time_page->entry_table()->rowCount(), 2);
    EXPECT_EQ(time_page->shown_case_id(), second);
    // The Time Entries page's selector follows, so its next refresh keeps this case.
    time_page->refresh_time_entries();
    EXPECT_EQ(time_page->shown_case_id(), second);
}

}  // namespace
}  // namespace qv::testing

namespace qv::testing {
namespace {

// Applies the theme's style sheet, then shows each dialog and processes events so layout takes
// effect before heights are read. The minimum heights are 150 for case notes and 72 for the time
// entry memo. The previous style sheet is restored at the end so later tests see the application
// as it was.
TEST(RecordDialogs, TextAreasKeepTheirHeightUnderTheApplicationStyle) {
    const QString previous = qApp->styleSheet();
    ui::ScriptedPrompts prompts;
    qApp->setStyleSheet(ui_theme::application_style_sheet());
    struct Case {
        const char* dialog;
        std::function<std::unique_ptr<QDialog>()> make;
        std::function<QWidget*(QDialog&)> area;
        int minimum;
    };
    const std::vector<Case> table = {
        {"case notes", []() { return std::make_unique<records_ui::CaseDialog>("Add Case", std::nullopt); },
         [](QDialog& d) -> QWidget* { return dynamic_cast<records_ui::CaseDialog&>(d).notes_edit(); }, 150},
        {"time entry memo",
         [&prompts]() {
             return std::make_unique<records_ui::TimeEntryDialog>(records_ui::TimeEntryDialog::Mode::Add,
                                                                  prompts);
         },
         [](QDialog& d) -> QWidget* { return dynamic_cast<records_ui::TimeEntryDialog&>(d).memo_edit(); },
         72},
    };
    for (const auto& c : table) {
        auto dialog = c.make();
        dialog->show();
        QApplication::processEvents();
        EXPECT_GE(c.area(*dialog)->height(), c.minimum) << c.dialog;
    }
    qApp->setStyleSheet(previous);
}

}  // namespace
}  // namespace qv::testing
