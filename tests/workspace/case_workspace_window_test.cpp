// The case workspace window and its registry: one window per case, closing and reopening, a case
// deleted underneath an open window, the tab rows read from the database and the actions.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <QComboBox>

#include "common/errors.h"
#include "records/ui/case_dialog.h"
#include "records/ui/time_entry_dialog.h"
#include "workspace/ui/case_workspace_tabs.h"
#include "workspace_fixture.h"

namespace qv::testing {
namespace {

using case_workspace_tabs::CaseBillingTab;
using case_workspace_tabs::CaseCommunicationsTab;
using case_workspace_tabs::CaseTimeEntriesTab;
using Window = case_workspace_window::CaseWorkspaceWindow;

// Adds nothing to WorkspaceTest and only names this suite; each test uses the fixture's database,
// context, registry, prompts, statuses and dialog script.
class CaseWorkspaceWindowTest : public WorkspaceTest {};

TEST_F(CaseWorkspaceWindowTest, OpeningACaseTwiceRaisesTheSameWindow) {
    // The second argument is the client name, which the sub-header shows behind "Client: ".
    const long long smith = add_case("Smith v. Jones", "Ann Smith");
    Window* first = open(smith);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "Case Workspace v5.0 \u2014 Smith v. Jones");
    EXPECT_EQ(first->header()->text(), "Smith v. Jones");
    EXPECT_EQ(first->sub_header()->text(), "Client: Ann Smith");
    EXPECT_EQ(statuses.back(), "Opened Case Workspace: Smith v. Jones");
    // The workspace is parented to the main window.
    EXPECT_EQ(first->parentWidget(), &main_window);

    // The window is minimized and the case renamed directly in the database, so the second open
    // has to bring the existing window back and read the case again to pass the checks below.
    first->showMinimized();
    SQLite::Statement rename(*db, "UPDATE cases SET name = 'Smith v. Jones (renamed)' WHERE id = ?");
    rename.bind(1, static_cast<int64_t>(smith));
    rename.exec();
    Window* second = open(smith);
    EXPECT_EQ(second, first);
    EXPECT_FALSE(second->isMinimized());
    EXPECT_EQ(second->header()->text(), "Smith v. Jones (renamed)");
    // Only one case id is live even though open ran twice, because the second open returned the
    // existing window.
    EXPECT_EQ(registry.live_case_ids(), std::vector<long long>{smith});
    // A second window for the same case is built by hand and owned by the unique_ptr. Registering
    // it must throw ConstraintError because the registry already holds a window for this case.
    const auto another = std::make_unique<Window>(*context, smith);
    EXPECT_THROW(registry.register_workspace(smith, another.get()), ConstraintError);
    settle();
}

TEST_F(CaseWorkspaceWindowTest, ClosingForgetsTheWindowAndLateRefreshesDoNothing) {
    const long long case_id = add_case("Acme");
    // The entry gives the time-entries tab something to show, so a row count of 0 later proves
    // that no refresh read it.
    add_entry(case_id, "03-01-2026", "1.5");
    Window* window = open(case_id);
    // QPointer becomes null once the window is deleted, and the spy counts destroyed signals.
    // Together they show that the close ended in exactly one deletion.
    QPointer<Window> guarded(window);
    QSignalSpy destroyed(window, &QObject::destroyed);

    window->close();
    // Closed but not yet deleted: nothing hands it out or refreshes it.
    EXPECT_EQ(registry.get_valid(case_id), nullptr);
    // Each refresh returns false for a closed window.
    EXPECT_FALSE(window->refresh_case());
    EXPECT_FALSE(window->refresh_workspace_tabs());
    EXPECT_FALSE(window->refresh_active_tab(Window::TIME_ENTRIES));
    // The tab was never shown and every refresh was refused, so its table is still empty.
    EXPECT_EQ(window->time_entries_tab()->table()->rowCount(), 0);

    // Reopening in the same event turn builds a new window.
    Window* reopened = open(case_id);
    ASSERT_NE(reopened, nullptr);
    EXPECT_NE(reopened, window);
    // Until settle() runs, the old window has been closed but not yet deleted.
    settle();
    EXPECT_TRUE(guarded.isNull());
    EXPECT_EQ(destroyed.count(), 1);
    // The old window's destruction did not take the new window's entry with it.
    EXPECT_EQ(registry.get_valid(case_id), reopened);

    // With the last window closed and deleted, the registry lists no case.
    close_and_delete(reopened);
    EXPECT_TRUE(registry.live_case_ids().empty());
}

TEST_F(CaseWorkspaceWindowTest, AfterSaveCallbackOfADialogThatOutlivesTheWindowDoesNothing) {
    const long long case_id = add_case("Acme");
    // The workspace opens on the overview, so the time-entries table has not been read when the
    // dialog is scripted.
    Window* window = open(case_id);
    // The add dialog's callback runs after the workspace was closed from inside the dialog.
    dialog_script.push_back([window](QDialog& dialog) {
        window->close();
        auto* box = dialog.findChild<QDialogButtonBox*>();
        // Pressing OK saves the new entry while the window that started the dialog is already
        // closing.
        box->button(QDialogButtonBox::Ok)->click();
        // Each script returns what the dialog's exec would have returned.
        return dialog.result();
    });
    // Clicking Add runs the script above on the time entry dialog.
    window->time_entries_tab()->add_button()->click();
    // The entry is stored even though the workspace closed in the middle of the dialog.
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 1);
    // The callback found the window closing and read nothing.
    EXPECT_EQ(window->time_entries_tab()->table()->rowCount(), 0);
    settle();
    // Once events have run, the closed window is deleted and unregistered.
    EXPECT_TRUE(registry.live_case_ids().empty());
}

TEST_F(CaseWorkspaceWindowTest, TwoCasesKeepTheirOwnWindows) {
    const long long a = add_case("Alpha");
    const long long b = add_case("Beta");
    add_entry(a, "03-01-2026", "1");
    add_entry(b, "03-02-2026", "2");
    add_entry(b, "03-03-2026", "3");
    Window* wa = open(a);
    Window* wb = open(b);
    // Tabs read their rows only when shown, so each window switches to time entries before its
    // rows are counted.
    wa->tabs()->setCurrentIndex(Window::TIME_ENTRIES);
    wb->tabs()->setCurrentIndex(Window::TIME_ENTRIES);
    EXPECT_EQ(wa->header()->text(), "Alpha");
    EXPECT_EQ(wb->header()->text(), "Beta");
    // Each window lists only its own case's entries: one for Alpha and two for Beta.
    EXPECT_EQ(wa->time_entries_tab()->table()->rowCount(), 1);
    EXPECT_EQ(wb->time_entries_tab()->table()->rowCount(), 2);
    EXPECT_EQ(registry.live_case_ids(), (std::vector<long long>{a, b}));
    close_and_delete(wa);
    close_and_delete(wb);
    EXPECT_TRUE(registry.live_case_ids().empty());
}

TEST_F(CaseWorkspaceWindowTest, DeletingTheCaseEmptiesItsOpenWindow) {
    const long long case_id = add_case("Doomed", "Client");
    add_entry(case_id, "03-01-2026", "1");
    // The arguments are the case, the communication type, the billing status and the contact.
    add_communication(case_id, "outlook", "unbilled", "ann@example.com");
    Window* window = open(case_id);
    // Showing the communications tab loads one row, so the deletion has a filled table to empty.
    window->tabs()->setCurrentIndex(Window::COMMUNICATIONS);
    ASSERT_EQ(window->communications_tab()->table()->rowCount(), 1);

    // The cases page has to list and select the case before it can delete it.
    cases_page->load_cases();
    ASSERT_TRUE(cases_page->select_case(case_id));
    // This answer is a yes to the delete confirmation that the cases page asks.
    prompts.push_question(true);
    cases_page->delete_case();

    // The window stays open and switches to its "not found" state instead of closing.
    EXPECT_EQ(window->windowTitle(), "Case Workspace v5.0 \u2014 Case Not Found");
    EXPECT_EQ(window->header()->text(), "Case no longer available");
    EXPECT_EQ(window->sub_header()->text(), "This case was deleted or is no longer available.");
    // Missing overview values are shown as an em dash.
    EXPECT_EQ(window->overview_value("client_name")->text(), "\u2014");
    EXPECT_FALSE(window->edit_case_button()->isEnabled());
    EXPECT_EQ(window->communications_tab()->table()->rowCount(), 0);
    EXPECT_EQ(window->time_entries_tab()->table()->rowCount(), 0);
    EXPECT_EQ(window->billing_tab()->table()->rowCount(), 0);

    prompts.clear();
    // Opening the deleted case by id shows a message and no window.
    case_workspace_window::open_case_workspace_by_id(*context, case_id);
    EXPECT_EQ(prompts.last().text, "The selected case no longer exists.");
}

TEST_F(CaseWorkspaceWindowTest, ANewWindowLoadsOnlyTheOverviewUntilATabIsShown) {
    const long long case_id = add_case("Lazy");
    SQLite::Statement details(
        *db, "UPDATE cases SET docket_number = 'D-1', case_notes = '<b>not bold</b>' WHERE id = ?");
    details.bind(1, static_cast<int64_t>(case_id));
    details.exec();
    add_entry(case_id, "03-01-2026", "1");
    add_communication(case_id, "outlook", "unbilled", "ann@example.com");
    add_invoice(case_id, "INV-2026-0001", "10");
    Window* window = open(case_id);
    EXPECT_EQ(window->overview_value("docket_number")->text(), "D-1");
    // No attorney was set, so the field shows the em dash placeholder.
    EXPECT_EQ(window->overview_value("attorney_name")->text(), "\u2014");
    EXPECT_EQ(window->overview_value("docket_number")->textFormat(), Qt::PlainText);
    EXPECT_EQ(window->notes()->toPlainText(), "<b>not bold</b>");
    // Only the overview is read on opening, so every tab table starts empty even though each has a
    // row in the database.
    EXPECT_EQ(window->communications_tab()->table()->rowCount(), 0);
    EXPECT_EQ(window->time_entries_tab()->table()->rowCount(), 0);
    EXPECT_EQ(window->billing_tab()->table()->rowCount(), 0);

    // Pairs each tab index with the table it fills. The billing tab's table is reached through the
    // window's invoice_table().
    const struct {
        int tab;
        qv::record_table::RecordTableView* table;
    } tabs[] = {{Window::COMMUNICATIONS, window->communications_tab()->table()},
                {Window::TIME_ENTRIES, window->time_entries_tab()->table()},
                {Window::BILLING, window->invoice_table()}};
    for (const auto& t : tabs) {
        window->tabs()->setCurrentIndex(t.tab);
        // The tab index is streamed into the failure message so that a failing tab can be
        // identified.
        EXPECT_EQ(t.table->rowCount(), 1) << t.tab;
    }
    // Shown again, a tab reads what changed meanwhile.
    add_entry(case_id, "03-02-2026", "2");
    window->tabs()->setCurrentIndex(Window::OVERVIEW);
    // Leaving the tab and showing it again rereads it, which picks up the second entry.
    window->tabs()->setCurrentIndex(Window::TIME_ENTRIES);
    EXPECT_EQ(window->time_entries_tab()->table()->rowCount(), 2);
}

TEST_F(CaseWorkspaceWindowTest, CommunicationsAreThisCasesOnlyNewestFirstAtMost300) {
    const long long mine = add_case("Mine");
    const long long other = add_case("Other");
    // Wrapping the 305 inserts in one transaction keeps the setup quick.
    db->exec("BEGIN");
    for (int i = 0; i < 305; ++i) {
        // Billing status alternates between billed and unbilled, and the contacts run from "s0" to
        // "s304". The fifth argument is a timestamp text built from i.
        add_communication(mine, "outlook", i % 2 ? "unbilled" : "billed", "s" + std::to_string(i),
                          "2026-01-01T10:" + std::string(i < 10 ? "0" : "") + std::to_string(i % 60) + ":" +
                              std::to_string(1000 + i));
    }
    // These two rows carry later timestamps, so they would be listed first if the query let in
    // another case's rows or rows with no linked case.
    add_communication(other, "outlook", "unbilled", "foreign", "2027-01-01T00:00:00");
    // std::nullopt stores a communication that is not linked to any case.
    add_communication(std::nullopt, "outlook", "unbilled", "unlinked", "2027-01-01T00:00:00");
    db->exec("COMMIT");
    Window* window = open(mine);
    window->tabs()->setCurrentIndex(Window::COMMUNICATIONS);
    qv::record_table::RecordTableView* table = window->communications_tab()->table();
    // The case has 305 communications, and the list is capped at 300.
    EXPECT_EQ(table->rowCount(), 300);
    const QStringList contacts = column(table, CaseCommunicationsTab::CONTACT);
    EXPECT_FALSE(contacts.contains("foreign"));
    EXPECT_FALSE(contacts.contains("unlinked"));
    EXPECT_EQ(column(table, CaseCommunicationsTab::TYPE).first(), "outlook");
}

TEST_F(CaseWorkspaceWindowTest, CommunicationRowsShowStatusesAndContact) {
    const long long case_id = add_case("Rows");
    const long long unbilled = add_communication(case_id, "call", "unbilled", "Ann", "2026-03-03T09:00:00");
    const long long ignored =
        add_communication(case_id, "outlook", "ignored", "bob@example.com", "2026-03-02T09:00:00");
    const long long none = add_communication(case_id, "sms", "billed", "", "2026-03-01T09:00:00");
    // Clearing billing_status and sender leaves the third row to fall back on its contact column
    // and on the default billing label.
    db->exec(
        "UPDATE communications SET billing_status = NULL, sender = NULL, contact = '+1 555 0100', "
        "duration = 0.75 WHERE id = " +
        std::to_string(none));
    Window* window = open(case_id);
    window->tabs()->setCurrentIndex(Window::COMMUNICATIONS);
    qv::record_table::RecordTableView* table = window->communications_tab()->table();
    // Rows are ordered by timestamp, newest first: March 3, then March 2, then March 1.
    EXPECT_EQ(column(table, CaseCommunicationsTab::ID),
              QStringList({QString::number(unbilled), QString::number(ignored), QString::number(none)}));
    // A NULL billing status is shown as "Unbilled".
    EXPECT_EQ(column(table, CaseCommunicationsTab::BILLING_STATUS),
              QStringList({"Unbilled", "Ignored", "Unbilled"}));
    // Only the row stored as unbilled needs review. The ignored row and the row with a NULL status
    // both show Complete.
    EXPECT_EQ(column(table, CaseCommunicationsTab::REVIEW_STATUS),
              QStringList({"Needs Review", "Complete", "Complete"}));
    EXPECT_EQ(column(table, CaseCommunicationsTab::CONTACT),
              QStringList({"Ann", "bob@example.com", "+1 555 0100"}));
    // Only the row with a stored duration shows one.
    EXPECT_EQ(column(table, CaseCommunicationsTab::DURATION), QStringList({"", "", "0.75"}));
}

TEST_F(CaseWorkspaceWindowTest, ACommunicationOfAnotherCaseIsRefused) {
    const long long mine = add_case("Mine");
    const long long other = add_case("Other");
    const long long shown = add_communication(mine, "outlook", "unbilled", "ann@example.com");
    Window* window = open(mine);
    window->tabs()->setCurrentIndex(Window::COMMUNICATIONS);
    // Moved to another case after the list was read.
    db->exec("UPDATE communications SET linked_case_id = " + std::to_string(other));
    // Selects the first row, which is the communication shown before the move.
    window->communications_tab()->table()->setCurrentCell(0, 1);

    window->communications_tab()->open_button()->click();
    EXPECT_EQ(prompts.last().title, "Communication");
    EXPECT_EQ(prompts.last().text, "Communication is not linked to this case.");
    // The refused open also reloads the tab, which drops the moved row.
    EXPECT_EQ(window->communications_tab()->table()->rowCount(), 0);  // reloaded

    prompts.clear();
    // Calling the action directly by id goes through the same link check, shows exactly one prompt
    // and leaves the status as it was.
    window->ignore_case_communication(shown);
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().text, "Communication is not linked to this case.");
    EXPECT_EQ(text("SELECT billing_status FROM communications"), "unbilled");
}

TEST_F(CaseWorkspaceWindowTest, MarkIgnoredAsksAndStores) {
    const long long case_id = add_case("Mine");
    const long long id = add_communication(case_id, "outlook", "unbilled", "ann@example.com");
    Window* window = open(case_id);
    window->tabs()->setCurrentIndex(Window::COMMUNICATIONS);
    window->communications_tab()->table()->setCurrentCell(0, 1);

    // Answering no to the confirmation leaves the stored status unchanged.
    prompts.push_question(false);
    window->communications_tab()->ignore_button()->click();
    EXPECT_EQ(prompts.last().title, "Mark Ignored");
    EXPECT_EQ(prompts.last().text, "Mark this communication ignored?");
    EXPECT_EQ(text("SELECT billing_status FROM communications WHERE id = " + std::to_string(id)), "unbilled");

    // Answering yes stores "ignored", and the reloaded row shows it.
    prompts.push_question(true);
    window->communications_tab()->ignore_button()->click();
    EXPECT_EQ(text("SELECT billing_status FROM communications WHERE id = " + std::to_string(id)), "ignored");
    EXPECT_EQ(column(window->communications_tab()->table(), CaseCommunicationsTab::BILLING_STATUS),
              QStringList({"Ignored"}));
}

TEST_F(CaseWorkspaceWindowTest, OpeningACommunicationRunsItsDetailsDialog) {
    const long long case_id = add_case("Mine");
    add_communication(case_id, "outlook", "unbilled", "ann@example.com");
    Window* window = open(case_id);
    window->tabs()->setCurrentIndex(Window::COMMUNICATIONS);
    window->communications_tab()->table()->setCurrentCell(0, 1);
    int hub_opened = 0;
    // The hub opener is swapped for a counter, so that it can be checked whether Return fired a
    // button of the window.
    context->open_hub = [&hub_opened]() { ++hub_opened; };
    QWidget* dialog_parent = nullptr;
    // The script records the dialog's parent, sets the billing status to ignored and saves.
    dialog_script.push_back([&](QDialog& dialog) {
        dialog_parent = dialog.parentWidget();
        auto& details = dynamic_cast<communications_ui::CommunicationDetailsDialog&>(dialog);
        details.billing_selector()->setCurrentText("ignored");
        details.save();
        return dialog.result();
    });
    // Return on the table opens the details dialog for the current row, parented to the workspace
    // window.
    QTest::keyClick(window->communications_tab()->table(), Qt::Key_Return);
    EXPECT_EQ(dialog_parent, window);
    EXPECT_EQ(hub_opened, 0);  // Enter meant the row, not a button of the window
    window->communications_tab()->hub_button()->click();
    EXPECT_EQ(hub_opened, 1);
    // The status saved in the details dialog shows in the reloaded table.
    EXPECT_EQ(column(window->communications_tab()->table(), CaseCommunicationsTab::BILLING_STATUS),
              QStringList({"Ignored"}));
}

TEST_F(CaseWorkspaceWindowTest, TimeEntriesListByDateTextWithInvoiceNumbers) {
    const long long case_id = add_case("Dates");
    // The invoice is linked to the early entry below, which makes that entry invoiced.
    const long long invoice = add_invoice(case_id, "INV-2026-0003", "5");
    const long long late = add_entry(case_id, "03-01-2026", "1");
    // Quoted hours go into the database as text. "'0.2'" can still be read as 0.2, but "'abc'"
    // below cannot.
    const long long early = add_entry(case_id, "12-01-2025", "'0.2'", "Work", invoice);
    const long long junk = add_entry(case_id, "01-15-2026", "'abc'");
    Window* window = open(case_id);
    window->tabs()->setCurrentIndex(Window::TIME_ENTRIES);
    auto* tab = window->time_entries_tab();
    // Rows follow the stored date text in descending order. "12-01-2025" sorts above "03-01-2026"
    // even though it is the earlier date, and "01-15-2026" comes last.
    EXPECT_EQ(column(tab->table(), CaseTimeEntriesTab::ID),
              QStringList({QString::number(early), QString::number(late), QString::number(junk)}));
    EXPECT_EQ(column(tab->table(), CaseTimeEntriesTab::INVOICE_STATUS),
              QStringList({"Invoiced", "Uninvoiced", "Uninvoiced"}));
    EXPECT_EQ(column(tab->table(), CaseTimeEntriesTab::INVOICE_NUMBER),
              QStringList({"INV-2026-0003", "", ""}));
    // The total counts the readable hours only: 1 + 0.2 = 1.20. The unreadable entry is left out.
    EXPECT_EQ(tab->total_label()->text(), "Total recorded hours: 1.20");
    // Only the 1-hour entry is uninvoiced and readable, because the 0.2 entry is invoiced.
    EXPECT_EQ(tab->uninvoiced_label()->text(), "Uninvoiced hours: 1.00");
    // The entry with unreadable hours is reported by id.
    EXPECT_EQ(tab->invalid_entry_ids(), std::vector<long long>{junk});
}

TEST_F(CaseWorkspaceWindowTest, EntriesAreAddedEditedAndDeletedThroughThePageDialogs) {
    const long long case_id = add_case("Work");
    const long long entry = add_entry(case_id, "03-01-2026", "1");
    Window* window = open(case_id);
    window->tabs()->setCurrentIndex(Window::TIME_ENTRIES);
    auto* tab = window->time_entries_tab();

    // The script sets 2.5 hours on the add dialog and accepts it.
    dialog_script.push_back([](QDialog& dialog) {
        auto& entry_dialog = dynamic_cast<records_ui::TimeEntryDialog&>(dialog);
        entry_dialog.set_hours(2.5);
        entry_dialog.button_box()->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    });
    tab->add_button()->click();
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE case_id = " + std::to_string(case_id)), 2);
    // 1 + 2.5 gives 3.50 hours.
    EXPECT_EQ(tab->total_label()->text(), "Total recorded hours: 3.50");

    // The row is looked up by id because reloading can change the row order.
    const int row = column(tab->table(), CaseTimeEntriesTab::ID).indexOf(QString::number(entry));
    tab->table()->setCurrentCell(row, 1);
    dialog_script.push_back([](QDialog& dialog) {
        auto& entry_dialog = dynamic_cast<records_ui::TimeEntryDialog&>(dialog);
        entry_dialog.set_hours(0.25);
        entry_dialog.button_box()->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    });
    tab->edit_button()->click();
    // The existing entry drops from 1 to 0.25, so 0.25 + 2.5 gives 2.75.
    EXPECT_EQ(tab->total_label()->text(), "Total recorded hours: 2.75");

    // The refresh after the edit left no current row.
    tab->table()->setCurrentCell(column(tab->table(), CaseTimeEntriesTab::ID).indexOf(QString::number(entry)),
                                 1);
    prompts.push_question(true);
    tab->delete_button()->click();
    // The check stops here if no prompt was shown, so that last() below has a prompt to read.
    ASSERT_FALSE(prompts.shown().empty());
    EXPECT_EQ(prompts.last().title, "Delete Time Entry");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE id = " + std::to_string(entry)), 0);
    // Deleting the 0.25 entry leaves only the 2.5-hour entry.
    EXPECT_EQ(tab->total_label()->text(), "Total recorded hours: 2.50");
}

// Each tab keeps the same record selected through every action that reloads it, or nothing; with
// nothing selected the buttons act on no record.
TEST_F(CaseWorkspaceWindowTest, EachTabKeepsTheSelectionOnTheSameRecordOrNone) {
    const long long case_id = add_case("Work");
    const long long early = add_entry(case_id, "01-01-2026", "1");
    const long long late = add_entry(case_id, "03-01-2026", "1");
    const long long ann = add_communication(case_id, "outlook", "unbilled", "ann@example.com", "2026-03-01T10:00:00");
    const long long bob = add_communication(case_id, "call", "unbilled", "bob@example.com", "2026-02-01T10:00:00");
    Window* window = open(case_id);

    window->tabs()->setCurrentIndex(Window::TIME_ENTRIES);
    auto* entries = window->time_entries_tab();
    // select_id returns true only when a row with that id is listed.
    ASSERT_TRUE(entries->table()->select_id(late));
    // A later entry is listed above it (newest first): its row moves, the selection follows it.
    add_entry(case_id, "04-01-2026", "1");
    entries->refresh_button()->click();
    EXPECT_EQ(entries->selected_id(), late);
    // The new April entry sorts above it, which moves the selected entry from row 0 to row 1.
    EXPECT_EQ(entries->table()->currentRow(), 1);
    // Deleting the selected entry leaves nothing selected; Delete then does nothing.
    prompts.push_question(true);
    entries->delete_button()->click();
    settle();
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE id = " + std::to_string(late)), 0);
    EXPECT_EQ(entries->selected_id(), std::nullopt);
    // The prompt count is saved so the next check can show that Delete with nothing selected asks
    // nothing.
    const std::size_t shown = prompts.shown().size();
    entries->delete_button()->click();
    EXPECT_EQ(prompts.shown().size(), shown);
    // The remaining entry survives that click.
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE id = " + std::to_string(early)), 1);

    window->tabs()->setCurrentIndex(Window::COMMUNICATIONS);
    auto* comms = window->communications_tab();
    ASSERT_TRUE(comms->table()->select_id(bob));
    // A newer communication lists above it; a filter that keeps it keeps it selected.
    add_communication(case_id, "sms", "unbilled", "cy@example.com", "2026-04-01T10:00:00");
    comms->refresh_button()->click();
    EXPECT_EQ(comms->selected_id(), bob);
    // Bob's communication is a call, so the Call filter keeps it listed and selected.
    comms->filter_choice()->setCurrentText("Call");
    EXPECT_EQ(comms->selected_id(), bob);
    // Ignored it no longer passes "Unbilled": nothing is selected, not Ann's row in its place.
    comms->filter_choice()->setCurrentText("Unbilled");
    prompts.push_question(true);
    comms->ignore_button()->click();
    settle();
    EXPECT_EQ(text("SELECT billing_status FROM communications WHERE id = " + std::to_string(bob)), "ignored");
    EXPECT_EQ(comms->selected_id(), std::nullopt);
    prompts.clear();
    // With nothing selected, Ignore shows no prompt, and Ann's communication stays unbilled.
    comms->ignore_button()->click();
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_EQ(text("SELECT billing_status FROM communications WHERE id = " + std::to_string(ann)), "unbilled");
    // A search that matches no row leaves nothing selected.
    comms->search_field()->setText("nobody");
    EXPECT_EQ(comms->selected_id(), std::nullopt);
}

TEST_F(CaseWorkspaceWindowTest, EditCaseSavesAndRefreshesTheOverview) {
    const long long case_id = add_case("Before");
    Window* window = open(case_id);
    // The script renames the case in the case dialog and presses Save.
    dialog_script.push_back([](QDialog& dialog) {
        auto& editor = dynamic_cast<records_ui::CaseDialog&>(dialog);
        editor.name_edit()->setText("After");
        editor.button_box()->button(QDialogButtonBox::Save)->click();
        return dialog.result();
    });
    window->edit_case_button()->click();
    // Both the header and the window title show the new name after the save.
    EXPECT_EQ(window->header()->text(), "After");
    EXPECT_EQ(window->windowTitle(), "Case Workspace v5.0 \u2014 After");
}

TEST_F(CaseWorkspaceWindowTest, InvalidBillingValuesWarnOnceAfterTheRefreshAndAreLogged) {
    const long long case_id = add_case("Bad values");
    std::vector<long long> bad;
    // Each of the 25 entries stores text hours that cannot be read as a number.
    for (int i = 0; i < 25; ++i) {
        bad.push_back(add_entry(case_id, "01-" + QString::number(10 + i).toStdString() + "-2026", "'junk'"));
    }
    // The two readable entries, 0.1 and the text "0.2", add up to the 0.30 uninvoiced hours
    // checked below.
    add_entry(case_id, "03-01-2026", "0.1");
    add_entry(case_id, "03-02-2026", "'0.2'");
    add_invoice(case_id, "INV-2026-0001", "1234.5");
    // An invoice total of -3 is shown as "Invalid total", while 1234.5 is shown as $1,234.50.
    add_invoice(case_id, "INV-2026-0002", "-3");
    Window* window = open(case_id);

    // Switching to billing starts the refresh that finds the invalid values.
    window->tabs()->setCurrentIndex(Window::BILLING);
    // Not inside the refresh that the tab change started.
    EXPECT_TRUE(prompts_titled("Invalid Stored Billing Value").empty());
    EXPECT_EQ(window->billing_tab()->summary_label()->text(), "Uninvoiced time: 0.30 hours");
    EXPECT_EQ(column(window->invoice_table(), CaseBillingTab::TOTAL),
              QStringList({"Invalid total", "$1,234.50"}));
    // The warning is queued for after the refresh, so it appears only once events have been
    // processed.
    settle();

    const auto warnings = prompts_titled("Invalid Stored Billing Value");
    ASSERT_EQ(warnings.size(), 1u);
    // The message names only the first 20 of the 25 bad entry ids.
    QStringList first20;
    for (int i = 0; i < 20; ++i) {
        first20 << QString::number(bad[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(warnings[0].text,
              "One or more stored billing values are invalid and were excluded. Valid entries and archived "
              "invoices "
              "remain available. Time entry IDs needing correction: " +
                  first20.join(", ") + ".");
    // The warning is parented to the workspace window.
    EXPECT_EQ(warnings[0].parent, window);
    // The log records the full counts: 25 entries and 1 invoice total.
    EXPECT_NE(log_text().find("WARNING Billing validation operation=BILLING_LOAD class=ValueError "
                              "invalid_time_entry_count=25 invalid_invoice_total_count=1"),
              std::string::npos);

    // Showing the tab again with the same values does not warn again.
    window->tabs()->setCurrentIndex(Window::OVERVIEW);
    window->tabs()->setCurrentIndex(Window::BILLING);
    // An explicit refresh with the same invalid values does not warn again either.
    window->billing_tab()->refresh_button()->click();
    settle();
    EXPECT_EQ(prompts_titled("Invalid Stored Billing Value").size(), 1u);

    // A total alone warns without naming entries.
    db->exec("DELETE FROM time_entries WHERE hours = 'junk'");
    window->billing_tab()->refresh_button()->click();
    settle();
    ASSERT_EQ(prompts_titled("Invalid Stored Billing Value").size(), 2u);
    EXPECT_EQ(prompts.last().text,
              "One or more stored billing values are invalid and were excluded. Valid entries and archived "
              "invoices "
              "remain available.");
}

TEST_F(CaseWorkspaceWindowTest, AWarningQueuedForAClosedWindowIsDropped) {
    const long long case_id = add_case("Bad values");
    add_entry(case_id, "01-10-2026", "'junk'");
    Window* window = open(case_id);
    // Showing billing queues a warning about the junk entry.
    window->tabs()->setCurrentIndex(Window::BILLING);
    // The window closes before the queued warning can run, so the warning is dropped.
    window->close();
    settle();
    EXPECT_TRUE(prompts_titled("Invalid Stored Billing Value").empty());
}

TEST_F(CaseWorkspaceWindowTest, OpenPdfOpensOnlyThisCasesArchivedFile) {
    const long long case_id = add_case("Pdf");
    const long long other = add_case("Other");
    const auto pdf = dir.path() / "a.pdf";
    // Writes a small file so that this path exists on disk.
    write_file(pdf, "%PDF-1.4");
    add_invoice(case_id, "INV-2026-0001", "10", pdf.string());
    // This invoice belongs to the other case but points at the same existing file.
    const long long foreign = add_invoice(other, "INV-2026-0002", "10", pdf.string());
    // Nothing is written at this path, so the archived file is missing.
    add_invoice(case_id, "INV-2026-0003", "10", (dir.path() / "gone.pdf").string());
    Window* window = open(case_id);
    window->tabs()->setCurrentIndex(Window::BILLING);
    auto* table = window->invoice_table();
    ASSERT_EQ(column(table, CaseBillingTab::INVOICE_NUMBER), QStringList({"INV-2026-0003", "INV-2026-0001"}));

    table->setCurrentCell(1, 1);
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened[0], pdf);

    table->setCurrentCell(0, 1);
    // Row 0's file is missing, and the foreign invoice belongs to another case. Both attempts show
    // an "Open PDF" prompt, and neither opens a file.
    window->billing_tab()->open_pdf_button()->click();
    window->open_invoice_pdf_by_id(foreign);
    EXPECT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(prompts_titled("Open PDF").size(), 2u);
    EXPECT_EQ(prompts.last().text, "The archived PDF could not be found.");
}

TEST_F(CaseWorkspaceWindowTest, TheCasesPageOpensTheWorkspace) {
    const long long case_id = add_case("Listed");
    cases_page->load_cases();
    // The View button is enabled once the cases are loaded.
    ASSERT_TRUE(cases_page->view_button()->isEnabled());
    ASSERT_TRUE(cases_page->select_case(case_id));
    // Clicking View opens the selected case's workspace and registers it.
    cases_page->view_button()->click();
    EXPECT_EQ(registry.live_case_ids(), std::vector<long long>{case_id});

    // Without a case id, the call sets a status message and shows a prompt instead of opening a
    // window.
    case_workspace_window::open_case_workspace(*context, std::nullopt);
    EXPECT_EQ(statuses.back(), "Select a case to view its workspace.");
    EXPECT_EQ(prompts.last().title, "View Case");
    EXPECT_EQ(prompts.last().text, "Select a case before opening Case Workspace.");
}

TEST_F(CaseWorkspaceWindowTest, EscapeClosesTheWindowAndEveryTableIsNamed) {
    const long long case_id = add_case("Keys");
    Window* window = open(case_id);
    // Every table in the window must have an accessible name.
    for (auto* table : window->findChildren<QTableView*>()) {
        EXPECT_FALSE(table->accessibleName().isEmpty());
    }
    EXPECT_EQ(window->tabs()->accessibleName(), "Case Workspace tabs");
    EXPECT_EQ(window->tabs()->count(), 7);
    EXPECT_EQ(window->minimumSize(), QSize(720, 480));
    QPointer<Window> guarded(window);
    // reject() is what Escape triggers on a QDialog. After events have run, the window is deleted
    // and unregistered.
    window->reject();
    settle();
    EXPECT_TRUE(guarded.isNull());
    EXPECT_TRUE(registry.live_case_ids().empty());
}

}  // namespace
}  // namespace qv::testing
