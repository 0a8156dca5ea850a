// The case workspace as the main window wires it: the Cases page opens it, the Invoices page's
// "Open Case Workspace" reaches it, a case deleted on the Cases page empties it, and changes made
// in it reach the Time Entries page, the Invoices page and the dashboard on screen.
#include "app/workspace_wiring.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include "ui/record_table.h"

#include "app/app_context.h"
#include "app/dashboard.h"
#include "app/main_window.h"
#include "common/database.h"
#include "invoice_flow_answers.h"
#include "invoicing/ui/invoices_workspace.h"
#include "records/cases.h"
#include "records/schema.h"
#include "records/ui/cases_workspace.h"
#include "records/ui/time_entries_workspace.h"
#include "support/temp_app_data.h"
#include "ui/scripted_prompts.h"
#include "workspace/ui/case_workspace_context.h"
#include "workspace/ui/case_workspace_lifecycle.h"
#include "workspace/ui/case_workspace_tabs.h"
#include "workspace/ui/case_workspace_window.h"
#include "workspace/ui/invoice_preview.h"
#include "workspace_fixture.h"

namespace qv::testing {
namespace {

using Window = case_workspace_window::CaseWorkspaceWindow;

// Runs the real main window against a database in the temporary app data folder, wired by
// connect_case_workspace as the application does, with one case holding two time entries.
class WorkspaceWiringTest : public AppDataTest {
public:
    WorkspaceWiringTest() {
        app.app_data_directory = app_data();
        std::filesystem::create_directories(app_data());
        app.beta_settings_file = app_data() / "beta_settings.json";
        app.db = db::open_connection(app_data() / "pellamon.db");
        schema::initialize_database(*app.db);
        // The fixture's prompts answer every question the pages ask.
        app.prompts = &prompts;
        app.clock = std::make_unique<SystemClock>();
        app.desktop = std::make_unique<RecordingDesktop>();
        app.case_workspace_registry = std::make_unique<case_workspace_lifecycle::CaseWorkspaceRegistry>();
        cases::CaseRecord record;
        record.name = "Wired v. Case";
        case_id = cases::insert_case(*app.db, record);
        // One hours value is stored as a number and one as text, so the pages are exercised on
        // both.
        for (const char* hours : {"1.5", "'0.25'"}) {
            app.db->exec("INSERT INTO time_entries (case_id, type, date, hours, memo) VALUES (" +
                         std::to_string(case_id) + ", 'Email', '03-01-2026', " + hours + ", 'Work')");
        }
        app.main_window = new app::MainWindow(app);
        app.main_window->finish_view_menu();
        // The returned context is the one the window uses; its letterhead is replaced with a fixed
        // string.
        workspace = &app::connect_case_workspace(app);
        workspace->letterhead = []() { return std::string("Heading"); };
        // Loads the Cases page table so select_case can find the case.
        app.main_window->cases_workspace()->load_cases();
    }

    ~WorkspaceWiringTest() override { delete app.main_window; }

    // Opens the window the way a user does, by selecting the case and clicking View, then looks it
    // up in the registry.
    Window* open_from_cases_page() {
        auto* cases = app.main_window->cases_workspace();
        EXPECT_TRUE(cases->select_case(case_id));
        EXPECT_TRUE(cases->view_button()->isEnabled());
        cases->view_button()->click();
        return app.case_workspace_registry->get_valid(case_id);
    }

    QString dashboard_value(const QString& key) const {
        return app.main_window->dashboard()->card(key)->value_label()->text();
    }

    app::AppContext app;
    ui::ScriptedPrompts prompts;
    case_workspace_window::CaseWorkspaceContext* workspace = nullptr;
    long long case_id = 0;
};

TEST_F(WorkspaceWiringTest, DeletingAnEntryInTheWorkspaceUpdatesTheTimeEntriesPageAndTheDashboard) {
    app::MainWindow& main = *app.main_window;
    main.switch_workspace(app::TIME_ENTRIES);
    main.time_entries_workspace()->load_entries_for_case(case_id);
    // The Time Entries page is on screen and shows the case's two entries before any change.
    ASSERT_EQ(main.time_entries_workspace()->entry_table()->rowCount(), 2);

    Window* window = open_from_cases_page();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), &main);
    EXPECT_EQ(main.operation_status()->text(), "Opened Case Workspace: Wired v. Case");
    window->tabs()->setCurrentIndex(Window::TIME_ENTRIES);
    window->time_entries_tab()->table()->setCurrentCell(0, 1);
    // Answers the delete confirmation with yes.
    prompts.push_question(true);
    window->time_entries_tab()->delete_button()->click();
    // The deletion in the workspace refreshes the visible Time Entries page from two rows to one.
    EXPECT_EQ(main.time_entries_workspace()->entry_table()->rowCount(), 1);

    // Repeated with the dashboard on screen, so its time card must update as well.
    main.switch_workspace(app::DASHBOARD);
    const QString before = dashboard_value("time");
    window->time_entries_tab()->table()->setCurrentCell(0, 1);
    prompts.push_question(true);
    window->time_entries_tab()->delete_button()->click();
    EXPECT_EQ(app.db->execAndGet("SELECT COUNT(*) FROM time_entries").getInt(), 0);
    EXPECT_NE(dashboard_value("time"), before);
    EXPECT_EQ(dashboard_value("time"), "0");
}

TEST_F(WorkspaceWiringTest, AnInvoiceCreatedInTheWorkspaceReachesTheInvoicesPageWhichOpensItsCase) {
    app::MainWindow& main = *app.main_window;
    main.switch_workspace(app::INVOICES);
    Window* window = open_from_cases_page();
    window->tabs()->setCurrentIndex(Window::BILLING);
    // The rate dialog is answered with "100", the invoice name prompt with "Wired", and the
    // preview with Create, so the PDF lands at Invoices/case-<id>/Wired.pdf.
    workspace->run_dialog = [](QDialog& dialog) { return type_into_rate_dialog(dialog, "100"); };
    prompts.push_text("Wired");
    prompts.push_button(invoice_preview::CREATE);
    window->billing_tab()->create_button()->click();
    ASSERT_EQ(prompts.last().title, "Invoice Created");
    EXPECT_TRUE(std::filesystem::is_regular_file(app_data() / "Invoices" /
                                                 ("case-" + std::to_string(case_id)) / "Wired.pdf"));
    auto* invoices = main.invoices_workspace();
    ASSERT_EQ(invoices->invoice_table()->rowCount(), 1);
    EXPECT_EQ(main.operation_status()->text(),
              "Created invoice " + invoices->invoice_table()->text(0, 1) + ".");

    // "Open Case Workspace" raises the live window instead of building another.
    ASSERT_TRUE(invoices->open_case_button()->isEnabled());
    // Selects the new invoice so the button acts on its case.
    invoices->invoice_table()->setCurrentCell(0, 1);
    invoices->open_case_button()->click();
    // The registry still holds only the first window for the case.
    EXPECT_EQ(app.case_workspace_registry->get_valid(case_id), window);
    EXPECT_EQ(app.case_workspace_registry->live_case_ids(), std::vector<long long>{case_id});
}

TEST_F(WorkspaceWiringTest, DeletingTheCaseOnTheCasesPageEmptiesItsWindow) {
    // The case is left without time entries before it is deleted.
    app.db->exec("DELETE FROM time_entries");
    Window* window = open_from_cases_page();
    prompts.push_question(true);
    app.main_window->cases_workspace()->delete_case();
    // After the deletion the open window shows the not-found title and no longer allows editing.
    EXPECT_EQ(window->windowTitle(), "Case Workspace v5.0 \u2014 Case Not Found");
    EXPECT_FALSE(window->edit_case_button()->isEnabled());
}

}  // namespace
}  // namespace qv::testing
