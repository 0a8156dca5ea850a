/*
 * Creates one CaseWorkspaceWiring, a child of the main window, to hold the communications context
 * and the case workspace context that all workspace windows share. connect_case_workspace fills
 * that context with the page dialogs. It then wraps the time-entry and communication openers so
 * that every save also refreshes the dashboard when the dashboard is on screen. Linking the Cases
 * and Invoices pages waits until the window reports its pages built. The returned reference, and
 * every lambda that captures it, relies on the wiring object living as long as the window.
 */
#include "app/workspace_wiring.h"

#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <memory>

#include "app/app_context.h"
#include "app/main_window.h"
#include "common/constants.h"
#include "common/stack_trace.h"
#include "communications/ui/communication_details_dialog.h"
#include "invoicing/ui/invoices_workspace.h"
#include "records/ui/cases_workspace.h"
#include "records/ui/time_entries_workspace.h"
#include "ui/unexpected_error.h"
#include "workspace/ui/case_workspace_dialogs.h"
#include "workspace/ui/case_workspace_lifecycle.h"
#include "workspace/ui/case_workspace_window.h"

namespace qv::app {

namespace {

using case_workspace_window::CaseWorkspaceContext;
using case_workspace_window::OnSaved;

// Keeps the workspace's context beside the main window that every workspace window opens over.
class CaseWorkspaceWiring : public QObject {
public:
    // Parenting to the window makes Qt delete this object, and the context it holds, together with
    // the window. The by-reference captures of the window and context below rely on that.
    CaseWorkspaceWiring(AppContext& app, MainWindow& window)
        : QObject(&window),
          communications(communications_ui::CommunicationsUiContext{
              window.page_context(), records_ui::exec_dialog, reporter(app),
              [&window](long long case_id) {
                  window.time_entries_workspace()->reload_entries_if_shown(case_id);
              }}),
          context(CaseWorkspaceContext{.page = window.page_context(),
                                       .registry = *app.case_workspace_registry,
                                       .clock = *app.clock,
                                       .desktop = *app.desktop,
                                       .logger = app.logger.get(),
                                       .invoice_root = app.app_data_directory / "Invoices",
                                       .application_version = std::string(APP_VERSION)}) {}

    // Meant to be called inside a catch handler: with no error reporter, the bare throw rethrows
    // the exception being handled to the caller.
    static std::function<void(const std::string&)> reporter(AppContext& app) {
        return [&app](const std::string& operation_code) {
            if (app.error_reporter == nullptr) {
                throw;
            }
            app.error_reporter->report_current_exception(capture_stack(), operation_code);
        };
    }

    communications_ui::CommunicationsUiContext communications;
    CaseWorkspaceContext context;
};

// The dashboard shows totals of time and invoices: when it is the page on screen it follows a
// change made in a workspace window at once.
void refresh_dashboard_if_shown(MainWindow& window) {
    if (window.page_stack()->currentIndex() == DASHBOARD) {
        window.refresh_dashboard();
    }
}

// The after-save callback, followed by the main window.
OnSaved then_follow(const OnSaved& on_saved, MainWindow& window) {
    // The QPointer turns null if the main window is destroyed first. A save that finishes after
    // the window closes then skips the refresh instead of touching a deleted window. An empty
    // on_saved is allowed, and the dashboard still follows.
    QPointer<MainWindow> main(&window);
    return [on_saved, main]() {
        if (on_saved) {
            on_saved();
        }
        if (main) {
            refresh_dashboard_if_shown(*main);
        }
    };
}

// The pages' links into workspace windows.
void connect_pages(MainWindow& window, CaseWorkspaceContext& context);

}  // namespace

CaseWorkspaceContext& connect_case_workspace(AppContext& app) {
    MainWindow& window = *app.main_window;
    auto* wiring = new CaseWorkspaceWiring(app, window);
    CaseWorkspaceContext& context = wiring->context;
    context.report_unexpected = CaseWorkspaceWiring::reporter(app);
    // The pages are found when a dialog is asked for: they may be built after this.
    case_workspace_window::use_page_dialogs(
        context,
        {[&window]() -> records_ui::CasesWorkspace& { return *window.cases_workspace(); },
         [&window]() -> records_ui::TimeEntriesWorkspace& { return *window.time_entries_workspace(); },
         [&window]() { return window.communication_hub(); }},
        wiring->communications);
    // Each wrap captures the opener that use_page_dialogs has just installed, so these assignments
    // must stay after that call. Moved before it, they would wrap whatever the context held
    // earlier.
    context.add_time_entry = [open = context.add_time_entry, &window](long long case_id, QWidget* parent,
                                                                      const OnSaved& on_saved) {
        open(case_id, parent, then_follow(on_saved, window));
    };
    context.edit_time_entry = [open = context.edit_time_entry, &window](long long entry_id, long long case_id,
                                                                        QWidget* parent,
                                                                        const OnSaved& on_saved) {
        open(entry_id, case_id, parent, then_follow(on_saved, window));
    };
    context.delete_time_entry = [open = context.delete_time_entry, &window](
                                    long long entry_id, long long case_id, QWidget* parent,
                                    const OnSaved& on_saved) {
        open(entry_id, case_id, parent, then_follow(on_saved, window));
    };
    context.open_communication = [open = context.open_communication, &window](long long id, QWidget* parent,
                                                                              const OnSaved& on_saved) {
        open(id, parent, then_follow(on_saved, window));
    };
    // A new invoice always refreshes the Invoices page, but refreshes the dashboard only when it
    // is the current page.
    context.invoice_created = [&window]() {
        window.invoices_workspace()->refresh_invoices();
        refresh_dashboard_if_shown(window);
    };
    // The pages open workspace windows.
    window.when_pages_built([&window, &context]() { connect_pages(window, context); });
    return context;
}

namespace {

void connect_pages(MainWindow& window, CaseWorkspaceContext& context) {
    records_ui::CasesWorkspace* cases = window.cases_workspace();
    // The case name is passed only when the row selected on the Cases page is the case being
    // opened. For example, opening case 7 while case 3 is selected passes an empty name.
    cases->set_open_case_workspace([&context, cases](long long case_id) {
        const auto selected = cases->get_selected_case();
        case_workspace_window::open_case_workspace(
            context, case_id, selected && selected->id == case_id ? selected->name : QString());
    });
    // Only a workspace already open and valid for that case is refreshed; no window is opened for
    // a case that has none.
    cases->set_refresh_case_workspace([&context](long long case_id) {
        if (auto* live = context.registry.get_valid(case_id)) {
            live->refresh_case();
        }
    });
    // The Invoices page supplies only a case id, so the by-id opener is used.
    window.invoices_workspace()->set_open_case_handler([&context](long long case_id) {
        case_workspace_window::open_case_workspace_by_id(context, case_id);
    });
}

}  // namespace

}  // namespace qv::app
