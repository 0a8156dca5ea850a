/*
 * Connects the mobile intake feature to the main window. It builds the intake UI context from the
 * window's page context and the given dialog runner, plus three callbacks: one reports unexpected
 * errors, one reloads time entries for a case, and one refreshes the dashboard when the queue
 * changes. Hooking up the page buttons is deferred to when_pages_built callbacks.
 */
#include "app/intake_wiring.h"

#include <QPushButton>

#include "app/app_context.h"
#include "app/main_window.h"
#include "common/stack_trace.h"
#include "mobile/intake/ui/mobile_intake_dialog.h"
#include "records/ui/time_entries_workspace.h"
#include "ui/unexpected_error.h"

namespace qv::app {

mobile_intake_ui::MobileIntake* connect_mobile_intake(AppContext& ctx, records_ui::DialogRunner run_dialog) {
    MainWindow* window = ctx.main_window;
    mobile_intake_ui::MobileIntakeUiContext ui{window->page_context(), std::move(run_dialog), {}, {}, {}};
    // The bare `throw` rethrows the exception being handled, so this callback is only meaningful
    // inside a catch handler; with no error reporter, the exception goes on to the caller.
    ui.report_unexpected = [&ctx](const std::string& operation_code) {
        if (ctx.error_reporter == nullptr) {
            throw;
        }
        ctx.error_reporter->report_current_exception(capture_stack(), operation_code);
    };
    ui.time_entry_created = [window](long long case_id) {
        window->time_entries_workspace()->reload_entries_if_shown(case_id);
    };
    // The dashboard's pending count follows the queue.
    ui.queue_changed = [window]() { window->refresh_dashboard(); };
    // Parented to the window, so Qt deletes it with the window; the returned pointer does not own
    // it.
    auto* intake = new mobile_intake_ui::MobileIntake(std::move(ui), window);

    window->when_pages_built([window, intake]() {
        QPushButton* open = window->page_button("Open Mobile Intake");
        open->setEnabled(true);
        QObject::connect(open, &QPushButton::clicked, intake, [intake]() { intake->open_mobile_intake(); });
    });
    return intake;
}

void set_mobile_pairing_handler(MainWindow& window, std::function<void()> handler) {
    // Captures the window by reference, so the window must outlive the deferred callback.
    window.when_pages_built([&window, handler = std::move(handler)]() {
        QPushButton* button = window.page_button("Sync Phone / Pairing");
        // Removes every earlier click connection first, so calling this again replaces the handler
        // instead of adding another one.
        QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
        // An empty handler leaves the button disabled and unconnected.
        button->setEnabled(static_cast<bool>(handler));
        if (handler) {
            QObject::connect(button, &QPushButton::clicked, button, [handler]() { handler(); });
        }
    });
}

}  // namespace qv::app
