// The Mobile Intake page as the application wires it: the open button reaches the intake dialog,
// items the receiver queued are reviewed there, and the dashboard's pending count follows.
#include "app/intake_wiring.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include "ui/record_table.h"
#include <deque>

#include <nlohmann/json.hpp>

#include "app/dashboard.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "mobile/intake/ui/mobile_intake_dialog.h"
#include "mobile/items/mobile_sync_items.h"
#include "records/cases.h"
#include "records/ui/hours_field.h"
#include "support/temp_app_data.h"
#include "ui/scripted_prompts.h"

namespace {

using namespace qv::testing;
using qv::app::Startup;
using qv::app::StartupOptions;
using qv::mobile_intake_ui::MobileIntakeDialog;
using qv::mobile_intake_ui::MobileIntakeReviewDialog;

// Starts the whole application on a temporary data folder, with prompts captured and each dialog
// the wiring opens answered by the next scripted step instead of being shown.
class IntakeWiringTest : public AppDataTest {
protected:
    IntakeWiringTest() {
        // Messages the application raises land here, where the tests read them back with last().
        options.prompts = &prompts;
        options.bridge_port = 0;
        options.outlook_addin_port = 0;
        // The scheduler takes a delay and a callback and drops the callback, so nothing queued
        // through it ever runs during these tests.
        options.scheduler = [](int, std::function<void()>) {};
    }

    // The step's return value is handed back as the dialog's result. With the script exhausted the
    // dialog is rejected and the test fails with the dialog's title, so an extra dialog cannot
    // pass unnoticed.
    qv::records_ui::DialogRunner runner() {
        return [this](QDialog& dialog) {
            if (script.empty()) {
                ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
                return static_cast<int>(QDialog::Rejected);
            }
            // The step is moved out and popped before it runs, so a step that opens a further
            // dialog (assign opens the review) reaches the next step rather than itself.
            auto step = std::move(script.front());
            script.pop_front();
            return step(dialog);
        };
    }

    qv::ui::ScriptedPrompts prompts;
    StartupOptions options;
    // Consumed front to back; a test checks it is empty at the end to prove every expected dialog
    // appeared.
    std::deque<std::function<int(QDialog&)>> script;
};

}  // namespace

// The pairing button is disabled until a handler is set and disabled again once an empty handler
// replaces it; the started application enables the intake button itself.
TEST_F(IntakeWiringTest, TheStartedApplicationOpensTheIntakeButNotYetThePairing) {
    Startup startup(options);
    // start() returns an empty optional on success, so any value here means startup failed.
    ASSERT_FALSE(startup.start().has_value());
    qv::app::MainWindow* window = startup.context().main_window;
    EXPECT_TRUE(window->page_button("Open Mobile Intake")->isEnabled());
    QPushButton* pairing = window->page_button("Sync Phone / Pairing");
    EXPECT_FALSE(pairing->isEnabled());

    int opened = 0;
    qv::app::set_mobile_pairing_handler(*window, [&opened]() { ++opened; });
    EXPECT_TRUE(pairing->isEnabled());
    pairing->click();
    EXPECT_EQ(opened, 1);
    qv::app::set_mobile_pairing_handler(*window, {});
    EXPECT_FALSE(pairing->isEnabled());
}

TEST_F(IntakeWiringTest, ReviewingAQueuedItemBillsItAndUpdatesTheDashboard) {
    Startup startup(options);
    ASSERT_FALSE(startup.start().has_value());
    qv::app::AppContext& ctx = startup.context();
    qv::app::MainWindow* window = ctx.main_window;
    qv::cases::CaseRecord record;
    record.name = "Acme Ltd";
    const long long acme = qv::cases::insert_case(*ctx.db, record);
    // Queued the way the receiver queues a call of 0.25 hours, so it shows as one pending intake
    // row.
    qv::mobile_sync_items::bridge_create_mobile_intake_item(
        *ctx.db, nlohmann::json{{"source", "call"},
                                {"external_id", "c-1"},
                                {"timestamp", "2024-05-01T10:20:30Z"},
                                {"phone_number", "+15550100"},
                                {"duration", 0.25}});
    // The dashboard reads its counts only when refreshed, so the card shows 1 only after this
    // call.
    window->refresh_dashboard();
    QLabel* pending = window->dashboard()->card("mobile")->value_label();
    EXPECT_EQ(pending->text(), "1");

    // The application's own wiring, with dialogs driven by the test.
    ctx.main_window->page_button("Open Mobile Intake")->disconnect();
    // With the startup's connection removed, one click reaches only this handler, which opens its
    // dialogs through runner().
    qv::app::connect_mobile_intake(ctx, runner());
    script.push_back([&](QDialog& dialog) {
        auto& intake = dynamic_cast<MobileIntakeDialog&>(dialog);
        EXPECT_EQ(intake.parentWidget(), window);
        EXPECT_EQ(intake.table()->rowCount(), 1);
        intake.table()->selectRow(0);
        intake.assign_button()->click();
        // Assign runs the review step inside this click, so by the time the intake dialog is
        // rejected the item is already billed.
        return static_cast<int>(QDialog::Rejected);
    });
    script.push_back([&](QDialog& dialog) {
        auto& review = dynamic_cast<MobileIntakeReviewDialog&>(dialog);
        review.case_selector()->setCurrentIndex(review.case_selector()->findText("Acme Ltd"));
        review.button_box()->button(QDialogButtonBox::Ok)->click();
        // Returning the dialog's own result reports Accepted only if the OK click actually
        // accepted it.
        return review.result();
    });
    window->page_button("Open Mobile Intake")->click();

    EXPECT_TRUE(script.empty());
    EXPECT_EQ(prompts.last().text, "Mobile item captured and time entry created.");
    EXPECT_EQ(window->operation_status()->text(), "Mobile item captured and time entry created.");
    // No refresh_dashboard call since the click: the intake wiring refreshes the dashboard itself,
    // taking the card from 1 to 0.
    EXPECT_EQ(pending->text(), "0");
    // The entry is matched on the chosen case and on hours equal to the call's duration of 0.25.
    EXPECT_EQ(ctx.db
                  ->execAndGet("SELECT COUNT(*) FROM time_entries WHERE case_id = " + std::to_string(acme) +
                               " AND hours = 0.25")
                  .getInt(),
              1);
}
