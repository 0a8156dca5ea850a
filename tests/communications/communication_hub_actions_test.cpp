// The communication hub's actions on the selected communications, its shortcuts and its opening.
#include "communications_ui_fixture.h"

namespace qv::testing {
namespace {

// Every refresh keeps the same communications selected, wherever their rows went, or drops the
// ones no longer listed; an action with nothing selected asks for a selection.
TEST_F(CommunicationHubTest, TheSelectionStaysOnTheSameCommunicationsOrNone) {
    // Two communications are selected and then a newer one is added. The newer row shifts the rows
    // of the selected ones, so keeping the selection has to follow the ids rather than the row
    // positions.
    const long long smith = add_case("Smith");
    Seed seed;
    seed.timestamp = "2026-03-10T09:00:00";
    // The communications are inserted in an order that differs from their timestamp order, so the
    // order of ids and the order of rows need not agree.
    const long long older = add_communication(seed);
    seed.timestamp = "2026-03-12T09:00:00";
    const long long newer = add_communication(seed);
    seed.timestamp = "2026-03-11T09:00:00";
    const long long middle = add_communication(seed);
    open_hub();
    select({older, middle});
    // Sorting makes the check independent of the order in which selected_ids reports the ids.
    // Because of that, both below is written in insertion order, which is ascending id order.
    const auto selected = [this]() {
        std::vector<long long> ids = hub->selected_ids();
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const std::vector<long long> both = {older, middle};

    // This timestamp is later than every existing one, and it is added while the hub is open, so
    // the refresh has a row to insert.
    seed.timestamp = "2026-03-20T09:00:00";
    add_communication(seed);
    hub->refresh_button()->click();
    EXPECT_EQ(selected(), both);

    // Assigning writes to the selected rows and refreshes the table. The selection must survive
    // that refresh as well, and with two rows selected the preview shows its multiple-selection
    // line.
    expect_assign_dialog("Smith");
    prompts.push_question(true);
    hub->assign_button()->click();
    EXPECT_EQ(text_of(older, "linked_case_id"), std::to_string(smith));
    EXPECT_EQ(selected(), both);
    EXPECT_EQ(preview().front(), "Multiple selected");

    // A filter that lists one of them keeps only that one.
    hub->set_quick_filter("Needs Review");
    // After the assignment, neither selected communication stays selected under this filter, so
    // the selection drops to none rather than moving to other rows.
    EXPECT_TRUE(selected().empty());
    hub->set_quick_filter("All");
    // Back under All, the one selected communication is ignored. It is still listed there, so it
    // stays selected.
    select({newer});
    prompts.push_question(true);
    hub->ignore_button()->click();
    EXPECT_EQ(selected(), std::vector<long long>{newer});
    // The Unbilled filter no longer lists the communication that was just ignored, so the
    // selection empties.
    hub->set_quick_filter("Unbilled");
    EXPECT_TRUE(selected().empty());
    // Clearing the recorded prompts means that last() can only be the prompt raised by the next
    // click.
    prompts.clear();
    // With nothing selected, ignore and create each ask for a selection, each with its own
    // wording.
    hub->ignore_button()->click();
    EXPECT_EQ(prompts.last().text, "Select one or more communications.");
    hub->create_button()->click();
    EXPECT_EQ(prompts.last().text, "Select communications first.");
}

// Creating entries for e-mails that have them says so instead of listing the other reasons.
TEST_F(CommunicationHubTest, CreateTimeEntriesSaysWhenTheSelectionIsBilledAlready) {
    // When every selected communication is already logged, the hub gives that one reason instead
    // of the generic message. No new entry is written, so the count stays at the seeded one.
    const long long smith = add_case("Smith");
    Seed seed;
    seed.case_id = smith;
    const long long logged = add_communication(seed);
    add_time_entry(smith, logged);
    open_hub();
    select({logged});
    hub->create_button()->click();
    EXPECT_EQ(prompts.last().title, "Create Time Entries");
    EXPECT_EQ(prompts.last().text, "The selected communication already has a time entry.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 1);

    // An unlinked communication is added beside the logged one, so there are now two different
    // reasons. The hub then falls back to the generic message.
    seed.case_id.reset();
    const long long unlinked = add_communication(seed);
    // The table is refreshed so that the new row is listed before it is selected.
    hub->refresh_table();
    select({logged, unlinked});
    hub->create_button()->click();
    EXPECT_EQ(prompts.last().text, "No selection is linked, unlogged, and configured with valid hours.");
}

// One communication starts unlinked and two are linked to Smith. Only the selected pair may move
// to Beta, whatever their earlier link.
TEST_F(CommunicationHubTest, AssignLinksOrUnlinksEverySelectedCommunication) {
    const long long smith = add_case("Smith");
    const long long beta = add_case("Beta");
    Seed seed;
    const long long a = add_communication(seed);
    seed.case_id = smith;
    const long long b = add_communication(seed);
    const long long untouched = add_communication(seed);

    open_hub();
    select({a, b});
    expect_assign_dialog("Beta");
    prompts.push_question(true);
    hub->assign_button()->click();

    // Exactly one prompt appears, the confirmation question; no extra message follows a successful
    // assignment.
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().kind, ShownKind::Question);
    EXPECT_EQ(prompts.last().title, "Confirm Assignment");
    EXPECT_EQ(prompts.last().text, "Assign 2 communication(s) to Beta?");
    EXPECT_EQ(text_of(a, "linked_case_id"), std::to_string(beta));
    EXPECT_EQ(text_of(b, "linked_case_id"), std::to_string(beta));
    EXPECT_EQ(text_of(untouched, "linked_case_id"), std::to_string(smith));
    EXPECT_EQ(status(), "Assigned 2 communication(s) to Beta.");
    // The Beta cell in the table shows that the hub refreshed its rows after writing.
    EXPECT_EQ(hub->table()->text(row_of(a), Column::LINKED_CASE_COLUMN), "Beta");

    // "No linked case" unlinks.
    select({a, untouched});
    expect_assign_dialog("No linked case");
    prompts.push_question(true);
    hub->assign_button()->click();
    EXPECT_EQ(prompts.last().text, "Assign 2 communication(s) to No linked case?");
    // text_of reports a NULL column as "<null>", so choosing "No linked case" clears the link
    // rather than storing a name. b was not selected, so it keeps Beta.
    EXPECT_EQ(text_of(a, "linked_case_id"), "<null>");
    EXPECT_EQ(text_of(untouched, "linked_case_id"), "<null>");
    EXPECT_EQ(text_of(b, "linked_case_id"), std::to_string(beta));
    EXPECT_EQ(status(), "Assigned 2 communication(s) to No linked case.");
}

TEST_F(CommunicationHubTest, AssignStopsOnCancelOrNo) {
    add_case("Smith");
    const long long a = add_communication({});
    open_hub();
    select({a});

    // The dialog counts the selection in its label, and it offers "No linked case" first, followed
    // by the cases.
    expect_dialog<AssignCaseDialog>([](AssignCaseDialog& dialog) {
        const auto* label = dialog.findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "Assign 1 selected communication(s) to:");
        QStringList items;
        for (int i = 0; i < dialog.case_selector()->count(); ++i) {
            items << dialog.case_selector()->itemText(i);
        }
        EXPECT_EQ(items, (QStringList{"No linked case", "Smith"}));
        // Cancelling the dialog ends the action before any confirmation is asked, so no prompt is
        // recorded at all.
        dialog.button_box()->button(QDialogButtonBox::Cancel)->click();
    });
    hub->assign_button()->click();
    EXPECT_TRUE(prompts.shown().empty());

    expect_assign_dialog("Smith");
    // A No answer to the confirmation leaves the link NULL and posts no status.
    prompts.push_question(false);
    hub->assign_button()->click();
    EXPECT_EQ(prompts.last().title, "Confirm Assignment");
    EXPECT_EQ(text_of(a, "linked_case_id"), "<null>");
    EXPECT_TRUE(statuses.isEmpty());
}

// The three timestamps put the row with the second id between the other two. A failure therefore
// cannot fall at either end of the list.
TEST_F(CommunicationHubTest, AssignFailingPartWayChangesNothing) {
    add_case("Smith");
    Seed seed;
    seed.timestamp = "2026-03-18T12:00:00";
    const long long first = add_communication(seed);
    seed.timestamp = "2026-03-18T11:00:00";
    const long long second = add_communication(seed);
    seed.timestamp = "2026-03-18T10:00:00";
    const long long third = add_communication(seed);
    // Only writes to the second communication's row fail. The other two rows could be written on
    // their own.
    fail_writes_to("communications", "NEW.id = " + std::to_string(second));

    open_hub();
    select({first, second, third});
    expect_assign_dialog("Smith");
    prompts.push_question(true);
    hub->assign_button()->click();

    EXPECT_EQ(prompts.last().icon, ui::MessageIcon::Warning);
    EXPECT_EQ(prompts.last().title, "Assign Failed");
    EXPECT_EQ(prompts.last().text, "The selected communications could not be assigned.");
    // No row is linked afterwards, so the writes that could succeed are not kept when one fails.
    EXPECT_EQ(count("SELECT COUNT(*) FROM communications WHERE linked_case_id IS NOT NULL"), 0);
    EXPECT_TRUE(statuses.isEmpty());
}

// One selected communication is billed with a time entry and one is unbilled. A third, unselected
// one must keep its status.
TEST_F(CommunicationHubTest, IgnoreMarksEverySelectedOneAndKeepsTheirTimeEntries) {
    const long long smith = add_case("Smith");
    Seed seed;
    seed.case_id = smith;
    seed.status = "billed";
    const long long billed = add_communication(seed);
    const long long entry = add_time_entry(smith, billed);
    seed.status = "unbilled";
    const long long unbilled = add_communication(seed);
    const long long untouched = add_communication(seed);

    open_hub();
    select({billed, unbilled});
    // Declining the confirmation leaves even the billed status unchanged.
    prompts.push_question(false);
    hub->ignore_button()->click();
    EXPECT_EQ(prompts.last().title, "Confirm Ignore");
    EXPECT_EQ(prompts.last().text, "Mark 2 communication(s) ignored?");
    EXPECT_EQ(text_of(billed, "billing_status"), "billed");

    prompts.push_question(true);
    hub->ignore_button()->click();
    EXPECT_EQ(text_of(billed, "billing_status"), "ignored");
    EXPECT_EQ(text_of(unbilled, "billing_status"), "ignored");
    EXPECT_EQ(text_of(untouched, "billing_status"), "unbilled");
    // Ignoring changes only billing_status: the billed communication's time entry still exists.
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE id = " + std::to_string(entry)), 1);
    EXPECT_EQ(status(), "Marked 2 communication(s) ignored.");
    // The table shows the status in display form, capitalised, after its refresh.
    EXPECT_EQ(hub->table()->text(row_of(billed), Column::BILLING_STATUS_COLUMN), "Ignored");
}

// This is the same failing write as for assignment. Here ignore must roll back the first row's
// status change.
TEST_F(CommunicationHubTest, IgnoreFailingPartWayChangesNothing) {
    Seed seed;
    seed.timestamp = "2026-03-18T12:00:00";
    const long long first = add_communication(seed);
    seed.timestamp = "2026-03-18T11:00:00";
    const long long second = add_communication(seed);
    fail_writes_to("communications", "NEW.id = " + std::to_string(second));

    open_hub();
    select({first, second});
    prompts.push_question(true);
    hub->ignore_button()->click();

    EXPECT_EQ(prompts.last().title, "Ignore Failed");
    EXPECT_EQ(prompts.last().text, "The selected communications could not be updated.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM communications WHERE billing_status = 'ignored'"), 0);
    EXPECT_TRUE(statuses.isEmpty());
}

// One communication is unlinked, one is linked but ignored, and one is a linked e-mail. Only the
// e-mail qualifies for an entry.
TEST_F(CommunicationHubTest, CreateTimeEntriesProposesOnlyLinkedUnloggedCommunications) {
    const long long smith = add_case("Smith");
    Seed unlinked;
    unlinked.timestamp = "2026-03-18T12:00:00";
    const long long a = add_communication(unlinked);
    Seed ignored = unlinked;
    ignored.case_id = smith;
    ignored.status = "ignored";
    ignored.timestamp = "2026-03-18T11:00:00";
    const long long b = add_communication(ignored);
    Seed email = unlinked;
    email.case_id = smith;
    email.external_id = "OUTLOOK-1";
    email.memo = "Reply to client";
    email.timestamp = "2026-03-18T10:00:00";
    const long long c = add_communication(email);

    open_hub();
    select({a, b, c});
    prompts.push_question(true);
    hub->create_button()->click();

    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().title, "Confirm Time Entries");
    // The wording uses the singular when one entry is proposed.
    EXPECT_EQ(prompts.last().text, "Create 1 time entry?");
    // The single entry takes its case, memo and communication id from the e-mail, and its Outlook
    // id from the communication's external id.
    SQLite::Statement entry(*db,
                            "SELECT case_id, type, hours, memo, communication_id, outlook_entry_id, date "
                            "FROM time_entries");
    ASSERT_TRUE(entry.executeStep());
    EXPECT_EQ(entry.getColumn(0).getInt64(), smith);
    EXPECT_EQ(entry.getColumn(1).getString(), "Email");
    // No duration or defaults are set in this test, so the hours come from the standing e-mail
    // default.
    EXPECT_DOUBLE_EQ(entry.getColumn(2).getDouble(), 0.1);
    EXPECT_EQ(entry.getColumn(3).getString(), "Reply to client");
    EXPECT_EQ(entry.getColumn(4).getInt64(), c);
    EXPECT_EQ(entry.getColumn(5).getString(), "OUTLOOK-1");
    // The ISO timestamp is stored as a date in month-day-year form.
    EXPECT_EQ(entry.getColumn(6).getString(), "03-18-2026");
    EXPECT_FALSE(entry.executeStep());
    // Only the communication that got an entry becomes billed; the skipped ones keep their
    // statuses.
    EXPECT_EQ(text_of(c, "billing_status"), "billed");
    EXPECT_EQ(text_of(a, "billing_status"), "unbilled");
    EXPECT_EQ(text_of(b, "billing_status"), "ignored");
    EXPECT_EQ(status(), "Created 1 time entry/entries.");
    // Each case that received entries is reloaded once.
    EXPECT_EQ(reloaded_cases, std::vector<long long>{smith});
    EXPECT_EQ(hub->table()->text(row_of(c), Column::BILLING_STATUS_COLUMN), "Billed");
}

// The saved defaults differ per source, so each expected value below shows whether the stored
// duration or a default was used.
TEST_F(CommunicationHubTest, CreateTimeEntriesUsesStoredDurationsElseTheDefaults) {
    defaults::CommunicationDefaults saved;
    saved.call_default_hours = 0.3;
    saved.meeting_default_hours = 0.6;
    saved.text_default_hours = 0.2;
    defaults::save_communication_defaults(saved);
    const long long smith = add_case("Smith");
    struct Case {
        const char* source;
        std::optional<double> duration;
        double hours;
    };
    // A positive stored duration wins, as 1.25 for the call and 0.5 for the note. A zero duration
    // counts as none, so the call falls back to its 0.3 default. Without a duration, calendar
    // takes the meeting default 0.6 and sms takes the text default 0.2.
    const std::vector<Case> cases = {
        {"call", 1.25, 1.25},       {"call", 0.0, 0.3}, {"calendar", std::nullopt, 0.6},
        {"sms", std::nullopt, 0.2}, {"note", 0.5, 0.5},
    };
    std::vector<long long> ids;
    for (const auto& c : cases) {
        Seed seed;
        seed.source = c.source;
        seed.duration = c.duration;
        seed.case_id = smith;
        ids.push_back(add_communication(seed));
    }

    open_hub();
    // Selecting all five rows puts every case into one action, and the plural wording follows from
    // that.
    hub->table()->selectAll();
    prompts.push_question(true);
    hub->create_button()->click();

    EXPECT_EQ(prompts.last().text, "Create 5 time entries?");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SQLite::Statement entry(*db, "SELECT hours FROM time_entries WHERE communication_id = ?");
        entry.bind(1, static_cast<int64_t>(ids[i]));
        ASSERT_TRUE(entry.executeStep()) << cases[i].source;
        EXPECT_DOUBLE_EQ(entry.getColumn(0).getDouble(), cases[i].hours) << cases[i].source;
    }
    EXPECT_EQ(status(), "Created 5 time entry/entries.");
}

TEST_F(CommunicationHubTest, CreateTimeEntriesWithNothingEligibleSaysSo) {
    const long long smith = add_case("Smith");
    Seed seed;
    seed.case_id = smith;
    // Two kinds of logged communication are tested. The first has an entry that names its id. The
    // second has an entry that carries no communication id, only the matching Outlook id.
    const long long logged = add_communication(seed);
    add_time_entry(smith, logged);
    seed.external_id = "OUTLOOK-2";
    const long long logged_from_outlook = add_communication(seed);
    add_time_entry(smith, std::nullopt, "OUTLOOK-2");
    seed.external_id.reset();
    // A voice_note has no configured default and no duration, so it has no hours.
    seed.source = "voice_note";
    const long long no_default = add_communication(seed);
    seed.source = "call";
    seed.duration = 0.001;  // rounds to nothing
    const long long too_short = add_communication(seed);

    open_hub();
    select({logged, logged_from_outlook, no_default, too_short});
    hub->create_button()->click();

    // When nothing is eligible, the only prompt is the notice and no confirmation is asked. The
    // count of two is just the seeded entries.
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().title, "Create Time Entries");
    EXPECT_EQ(prompts.last().text, "No selection is linked, unlogged, and configured with valid hours.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 2);
}

TEST_F(CommunicationHubTest, InvalidStoredDurationStopsTheWholeAction) {
    const long long smith = add_case("Smith");
    Seed seed;
    seed.case_id = smith;
    seed.timestamp = "2026-03-18T12:00:00";
    const long long valid = add_communication(seed);
    // A stored duration of 30 is outside 0 to 24. The whole action then stops before the
    // confirmation, even for the valid row.
    seed.duration = 30;
    seed.timestamp = "2026-03-18T11:00:00";
    const long long invalid = add_communication(seed);

    open_hub();
    select({valid, invalid});
    hub->create_button()->click();

    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().icon, ui::MessageIcon::Warning);
    EXPECT_EQ(prompts.last().title, "Invalid Stored Duration");
    EXPECT_EQ(prompts.last().text,
              "Stored duration must be a number between 0 and 24. Open the communication details and correct "
              "it first.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0);
    // The valid communication is not billed either, because nothing is processed once one duration
    // is invalid.
    EXPECT_EQ(text_of(valid, "billing_status"), "unbilled");
}

TEST_F(CommunicationHubTest, StoredDurationsThatAreNotNumbersStopTheWholeAction) {
    // Values of earlier releases or made by hand, in every storage class that is not a number.
    const std::vector<std::string> stored = {"'abc'", "'1.5 hours'", "x'312e35'", "''"};
    const long long smith = add_case("Smith");
    // Each pass reopens the hub on fresh rows. The DELETE at the end of the pass and the
    // prompts.clear here keep the passes from seeing each other's rows or prompts.
    for (const auto& literal : stored) {
        Seed seed;
        seed.case_id = smith;
        seed.timestamp = "2026-03-18T12:00:00";
        const long long valid = add_communication(seed);
        seed.timestamp = "2026-03-18T11:00:00";
        const long long broken = add_communication(seed);
        // The literal is written with SQL directly, bypassing add_communication, so the column
        // holds the raw stored value.
        db->exec("UPDATE communications SET duration = " + literal + " WHERE id = " + std::to_string(broken));

        prompts.clear();
        open_hub();
        select({valid, broken});
        hub->create_button()->click();

        if (literal == "''") {
            // An empty text is no duration: the valid one alone is proposed.
            ASSERT_EQ(prompts.shown().size(), 1u) << literal;
            EXPECT_EQ(prompts.last().title, "Confirm Time Entries") << literal;
        } else {
            ASSERT_EQ(prompts.shown().size(), 1u) << literal;
            EXPECT_EQ(prompts.last().title, "Invalid Stored Duration") << literal;
            EXPECT_EQ(prompts.last().text,
                      "Stored duration must be a number between 0 and 24. Open the communication details and "
                      "correct it first.")
                << literal;
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0) << literal;
        EXPECT_EQ(text_of(valid, "billing_status"), "unbilled") << literal;
        db->exec("DELETE FROM communications");
    }
}

// Inserting the second communication's time entry fails, so the first entry, written in the same
// action, must not remain.
TEST_F(CommunicationHubTest, CreateTimeEntriesFailingPartWayCreatesNothing) {
    const long long smith = add_case("Smith");
    Seed seed;
    seed.case_id = smith;
    seed.timestamp = "2026-03-18T12:00:00";
    const long long first = add_communication(seed);
    seed.timestamp = "2026-03-18T11:00:00";
    seed.memo = "refuse me";
    const long long second = add_communication(seed);
    fail_writes_to("time_entries", "NEW.memo = 'refuse me'");

    open_hub();
    select({first, second});
    prompts.push_question(true);
    hub->create_button()->click();

    EXPECT_EQ(prompts.last().title, "Create Failed");
    EXPECT_EQ(prompts.last().text, "No time entries were created.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0);
    EXPECT_EQ(text_of(first, "billing_status"), "unbilled");
    // The first communication's duration also stays NULL, so none of the action's writes outlive
    // the failure.
    EXPECT_EQ(text_of(first, "duration"), "<null>");
    EXPECT_TRUE(statuses.isEmpty());
    // No case is reloaded when nothing was created.
    EXPECT_TRUE(reloaded_cases.empty());

    // Declining the confirmation creates nothing either.
    prompts.push_question(false);
    hub->create_button()->click();
    // Both communications are still eligible after the rolled-back attempt, so declining proposes
    // both and still creates nothing.
    EXPECT_EQ(prompts.last().text, "Create 2 time entries?");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0);
}

TEST_F(CommunicationHubTest, OpenDetailsRunsTheDetailsDialogAndRefreshesAfterASave) {
    const long long smith = add_case("Smith");
    const long long id = add_communication({});
    open_hub();
    select({id});

    // The details dialog opens on the selected id and is parented to the hub, not to the main
    // window.
    expect_dialog<CommunicationDetailsDialog>([&](CommunicationDetailsDialog& dialog) {
        EXPECT_EQ(dialog.communication_id(), id);
        EXPECT_EQ(dialog.parentWidget(), hub.get());
        dialog.case_selector()->setCurrentIndex(dialog.case_selector()->findText("Smith"));
        dialog.save_button()->click();
    });
    hub->open_button()->click();

    EXPECT_EQ(text_of(id, "linked_case_id"), std::to_string(smith));
    // The only row shows the case chosen in the dialog, so saving refreshed the table.
    EXPECT_EQ(hub->table()->text(0, Column::LINKED_CASE_COLUMN), "Smith");

    // Activating a row opens it too.
    expect_dialog<CommunicationDetailsDialog>([&](CommunicationDetailsDialog& dialog) { dialog.reject(); });
    select({id});
    // activated is emitted on a memo cell directly, which takes the same path as a double-click or
    // Return on the row.
    Q_EMIT hub->table()->activated(hub->table()->model()->index(0, Column::MEMO_COLUMN));
    // dialogs_run counts every dialog run in this test, so 2 means the activation opened the
    // details once more.
    EXPECT_EQ(dialogs_run, 2);
}

TEST_F(CommunicationHubTest, KeyboardShortcutsReachTheActions) {
    add_case("Smith");
    Seed seed;
    seed.timestamp = "2026-03-18T12:00:00";
    const long long first = add_communication(seed);
    seed.timestamp = "2026-03-18T11:00:00";
    add_communication(seed);
    open_hub();
    // The shortcuts are only checked once the hub is shown, exposed, active and focused.
    hub->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hub.get()));
    hub->activateWindow();
    QApplication::setActiveWindow(hub.get());
    hub->table()->setFocus();

    press_key(hub.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(hub->search_edit()->hasFocus());

    hub->source_filter()->setFocus();
    // Ctrl+A selects every table row even while another widget has focus.
    press_key(hub->source_filter(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(hub->selected_ids().size(), 2u);

    prompts.push_question(false);
    // Delete starts ignore. The queued No stops it at the confirmation.
    press_key(hub->table(), Qt::Key_Delete);
    EXPECT_EQ(prompts.last().title, "Confirm Ignore");

    press_key(hub->table(), Qt::Key_T, Qt::ControlModifier);
    // Ctrl+T starts creating entries. The seeded communications are unlinked, so its notice is
    // what appears.
    EXPECT_EQ(prompts.last().title, "Create Time Entries");

    expect_dialog<AssignCaseDialog>([](AssignCaseDialog& dialog) { dialog.reject(); });
    press_key(hub->table(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(dialogs_run, 1);

    select({first});
    expect_dialog<CommunicationDetailsDialog>([&](CommunicationDetailsDialog& dialog) {
        EXPECT_EQ(dialog.communication_id(), first);
        dialog.reject();
    });
    // With a single row selected, Return opens its details.
    press_key(hub->table(), Qt::Key_Return);
    EXPECT_EQ(dialogs_run, 2);

    add_communication(seed);
    // F5 reloads from the database and picks up the row added while the hub was open.
    press_key(hub->table(), Qt::Key_F5);
    EXPECT_EQ(hub->table()->rowCount(), 3);

    // Return in the search field searches; it opens nothing.
    add_communication(seed);
    hub->search_edit()->setFocus();
    // Return in the search field reloads the list, as the fourth row shows, but opens no dialog.
    press_key(hub->search_edit(), Qt::Key_Return);
    EXPECT_EQ(hub->table()->rowCount(), 4);
    EXPECT_EQ(dialogs_run, 2);
    // The test leaves no recorded prompts behind and the hub hidden.
    prompts.clear();
    hub->hide();
}

TEST_F(CommunicationHubTest, LayoutMatchesTheReviewWorkflow) {
    open_hub();
    EXPECT_EQ(hub->windowTitle(), "Communication Hub");
    // The hub is parented to the main window, and a fresh database lists no communications.
    EXPECT_EQ(hub->parentWidget(), &main_window);
    EXPECT_EQ(hub->size(), QSize(1280, 760));
    EXPECT_EQ(hub->table()->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(hub->table()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(hub->table()->accessibleName(), "Communication processing list");
    EXPECT_EQ(hub->search_edit()->accessibleName(), "Search communications");
    EXPECT_EQ(hub->result_label()->text(), "0 communication(s)");
    QStringList names;
    for (std::string_view name : communication_hub_helpers::QUICK_FILTERS) {
        QPushButton* button =
            hub->quick_filter_button(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isCheckable());
        // None of the filter buttons is the default button, since a default button would take
        // Return. Only All starts checked.
        EXPECT_FALSE(button->isDefault());
        EXPECT_EQ(button->isChecked(), name == "All");
    }
    // With nothing selected, all eight preview lines ask for a single selection.
    EXPECT_EQ(preview(), QStringList(8, "Select one communication"));
}

// ---- Opening the hub -------------------------------------------------------------------------

TEST_F(CommunicationHubTest, OpeningWhileOpenBringsTheOpenHubToTheFront) {
    add_communication({});
    // The opener builds the hub dialog on request and remembers it while it is visible.
    communications_ui::CommunicationHub opener(*ui);
    CommunicationHubDialog* first = nullptr;
    dialog_script.push_back([&](QDialog& dialog) {
        first = dynamic_cast<CommunicationHubDialog*>(&dialog);
        EXPECT_NE(first, nullptr);
        // The row count is checked from inside the run, so the hub must already be refreshed
        // before it is shown.
        EXPECT_EQ(first->table()->rowCount(), 1) << "not refreshed before it is shown";
        EXPECT_EQ(dialog.parentWidget(), &main_window);
        // Showing the dialog keeps it visible after the scripted run returns. The reentrant
        // request below must then reuse it.
        dialog.show();
        // A second request while it is up: no second hub.
        opener.open_communication_hub();
        EXPECT_EQ(opener.dialog(), first);
        return static_cast<int>(QDialog::Rejected);
    });

    opener.open_communication_hub();
    // The nested request ran no second dialog, so only one run is counted.
    EXPECT_EQ(dialogs_run, 1);
    ASSERT_EQ(opener.dialog(), first) << "a visible hub is remembered";
    // While the remembered hub is still visible, another request runs nothing new.
    opener.open_communication_hub();
    EXPECT_EQ(dialogs_run, 1);

    // Closed, it is forgotten and the next request builds a new one.
    first->hide();
    // The new hub is rejected, so it is not visible when the request returns.
    expect_dialog<CommunicationHubDialog>([](CommunicationHubDialog& dialog) { dialog.reject(); });
    opener.open_communication_hub();
    EXPECT_EQ(dialogs_run, 2);
    // A hub that is no longer visible is not kept, so the opener reports none.
    EXPECT_EQ(opener.dialog(), nullptr);
}

TEST_F(CommunicationHubTest, FailureWhileOpeningIsReportedAsHubOpen) {
    std::vector<std::string> reported;
    ui->report_unexpected = [&](const std::string& code) { reported.push_back(code); };
    // Renaming the table makes loading the hub fail when it is opened.
    db->exec("ALTER TABLE communications RENAME TO communications_elsewhere");
    communications_ui::CommunicationHub opener(*ui);

    opener.open_communication_hub();

    // The failure goes to report_unexpected under this single code. No dialog is run or
    // remembered.
    EXPECT_EQ(reported, std::vector<std::string>{"COMMUNICATION_HUB_OPEN"});
    EXPECT_EQ(opener.dialog(), nullptr);
    EXPECT_EQ(dialogs_run, 0);
}

}  // namespace
}  // namespace qv::testing
