// A time entry made from an e-mail or a phone item, deleted on the Time Entries page: its source
// is billable again. The communication is listed under the hub's "Unbilled" filter and the phone
// item is back in the intake queue's "Pending" list, both in the delete's own transaction.
#include <QWidget>

#include "communications/communication_framework.h"
#include "communications/communication_to_time.h"
#include "communications/ui/communication_hub.h"
#include "mobile/intake/mobile_intake.h"
#include "mobile/intake/ui/mobile_intake_dialog.h"
#include "mobile_intake_fixture.h"
#include "records/ui/cases_workspace.h"
#include "records/ui/time_entries_workspace.h"
#include "ui/page_context.h"
#include "ui/scripted_prompts.h"

namespace {

namespace framework = qv::communication_framework;

class TimeEntrySourceReleaseTest : public qv::testing::MobileIntakeTest {
protected:
    TimeEntrySourceReleaseTest() {
        page = std::make_unique<qv::ui::PageContext>(qv::ui::PageContext{
            *db, prompts, [](const QString&) {}, [this]() -> QWidget* { return &main_window; }});
        cases_page = std::make_unique<qv::records_ui::CasesWorkspace>(*page);
        time_page = std::make_unique<qv::records_ui::TimeEntriesWorkspace>(*page, *cases_page);
        case_id = add_case("Acme Ltd");

        // Saved from Outlook: an e-mail communication turned into time.
        email =
            framework::create_or_get_communication(
                *db, {"email", "AAMkAD-42", "ann@example.com", {}, "2026-03-02T09:00:00", {}, {}, case_id})
                .record.id;
        email_entry = qv::communication_to_time::create_time_entry_from_communication(
            *db, email, case_id, std::string("0.5"), "Reply");
        // Synced from the phone: a call assigned and billed in Mobile Intake.
        call_item = queue({{"source", "call"},
                           {"external_id", "call-7"},
                           {"phone_number", "+15550100"},
                           {"timestamp", "2026-03-03T10:00:00"},
                           {"direction", "incoming"}});
        const auto billed = qv::mobile_intake::assign_mobile_intake_item_and_create_time_entry(
            *db, call_item, case_id, "Call with Ann", 0.25);
        call = billed.communication_id;
        call_entry = billed.time_entry_id;
    }

    std::string billing(long long communication_id) {
        return text("SELECT billing_status FROM communications WHERE id = " +
                    std::to_string(communication_id));
    }

    // The ids the hub lists under its "Unbilled" quick filter.
    QStringList hub_unbilled() {
        qv::communications_ui::CommunicationsUiContext context{*page, {}, {}, {}};
        qv::communications_ui::CommunicationHubDialog hub(context, &main_window);
        hub.refresh_table();
        EXPECT_TRUE(hub.set_quick_filter("Unbilled"));
        QStringList ids;
        for (int row = 0; row < hub.table()->rowCount(); ++row) {
            if (!hub.table()->isRowHidden(row)) {
                ids << hub.table()->text(row, qv::communications_ui::CommunicationHubDialog::ID_COLUMN);
            }
        }
        return ids;
    }

    // The ids the Mobile Intake dialog lists in its first view ("Pending").
    QStringList intake_pending() {
        qv::mobile_intake_ui::MobileIntakeUiContext context{*page, {}, {}, {}, {}};
        qv::mobile_intake_ui::MobileIntakeDialog dialog(context, &main_window);
        dialog.refresh_table();
        QStringList ids;
        for (int row = 0; row < dialog.table()->rowCount(); ++row) {
            ids << dialog.table()->text(row, qv::mobile_intake_ui::MobileIntakeDialog::ID_COLUMN);
        }
        return ids;
    }

    qv::ui::ScriptedPrompts prompts;
    QWidget main_window;
    std::unique_ptr<qv::ui::PageContext> page;
    std::unique_ptr<qv::records_ui::CasesWorkspace> cases_page;
    std::unique_ptr<qv::records_ui::TimeEntriesWorkspace> time_page;
    long long case_id = 0;
    long long email = 0;
    long long email_entry = 0;
    long long call_item = 0;
    long long call = 0;
    long long call_entry = 0;
};

TEST_F(TimeEntrySourceReleaseTest, DeletingTheEntryMakesItsEmailOrPhoneItemUnbilledAgain) {
    ASSERT_EQ(billing(email), "billed");
    ASSERT_EQ(billing(call), "billed");
    EXPECT_TRUE(hub_unbilled().isEmpty());
    EXPECT_FALSE(intake_pending().contains(QString::number(call_item)));

    const struct {
        long long entry;
        long long communication;
        const char* note;
    } deletions[] = {
        {email_entry, email,
         "This entry was made from an e-mail. Deleting it marks the e-mail unbilled again, so it shows under "
         "\"Unbilled\" in the Communication Hub."},
        {call_entry, call,
         "This entry was made from a phone item. Deleting it marks the item unbilled again in the "
         "Communication Hub and returns it to \"Pending\" in Mobile Intake."},
    };
    for (const auto& deletion : deletions) {
        prompts.push_question(true);
        time_page->delete_time_entry(deletion.entry, case_id, &main_window, {});
        ASSERT_FALSE(prompts.shown().empty());
        EXPECT_EQ(prompts.last().title, "Delete Time Entry");
        EXPECT_TRUE(prompts.last().text.startsWith("Are you sure you want to delete this time entry?"));
        EXPECT_TRUE(prompts.last().text.endsWith(QString::fromUtf8(deletion.note)))
            << prompts.last().text.toStdString();
        EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE id = " + std::to_string(deletion.entry)), 0);
        EXPECT_EQ(billing(deletion.communication), "unbilled");
        EXPECT_TRUE(hub_unbilled().contains(QString::number(deletion.communication)));
    }
    EXPECT_EQ(text("SELECT status FROM mobile_intake_queue WHERE id = " + std::to_string(call_item)),
              "pending");
    EXPECT_TRUE(intake_pending().contains(QString::number(call_item)));

    // Billed again from the queue, it gets one new entry.
    const auto again = qv::mobile_intake::assign_mobile_intake_item_and_create_time_entry(
        *db, call_item, case_id, "Call with Ann", 0.25);
    EXPECT_TRUE(again.time_entry_created);
    EXPECT_EQ(billing(call), "billed");
}

// An entry typed by hand says nothing of a source; a communication the user marked ignored stays
// ignored, and a phone item that was deleted from the queue stays deleted.
TEST_F(TimeEntrySourceReleaseTest, LeavesIgnoredSourcesAndTypedEntriesAlone) {
    db->exec("UPDATE communications SET billing_status = 'ignored' WHERE id = " + std::to_string(email));
    db->exec("UPDATE mobile_intake_queue SET status = 'deleted' WHERE id = " + std::to_string(call_item));
    const long long typed = qv::cases::insert_time_entry(*db, {case_id, "Other", "03-04-2026", 1.0, "Typed"});
    for (const long long entry : {email_entry, call_entry, typed}) {
        prompts.push_question(true);
        time_page->delete_time_entry(entry, case_id, &main_window, {});
    }
    EXPECT_TRUE(prompts.last().text.endsWith("'"));  // the typed entry: no note about a source
    EXPECT_EQ(billing(email), "ignored");
    EXPECT_EQ(billing(call), "unbilled");
    EXPECT_EQ(text("SELECT status FROM mobile_intake_queue WHERE id = " + std::to_string(call_item)),
              "deleted");
}

// A deleted case takes its entries along: their e-mail and phone item are billable again.
TEST_F(TimeEntrySourceReleaseTest, DeletingTheCaseReleasesWhatItsEntriesWereMadeFrom) {
    EXPECT_TRUE(qv::cases::remove_case(*db, case_id));
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0);
    EXPECT_EQ(billing(email), "unbilled");
    EXPECT_EQ(billing(call), "unbilled");
    EXPECT_TRUE(hub_unbilled().contains(QString::number(email)));
    EXPECT_TRUE(intake_pending().contains(QString::number(call_item)));
}

}  // namespace
