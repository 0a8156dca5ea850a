// What the case workspace window's buttons do, and opening a case's workspace.
#include <SQLiteCpp/Exception.h>
#include <QPointer>

#include "common/database.h"
#include "common/errors.h"
#include "communications/communication_service.h"
#include "invoicing/ui/invoices_workspace.h"
#include "ui/page_context.h"
#include "ui/prompts.h"
#include "workspace/ui/case_invoice_flow.h"
#include "workspace/ui/case_workspace_lifecycle.h"
#include "workspace/ui/case_workspace_text.h"
#include "workspace/ui/case_workspace_window.h"

namespace qv::case_workspace_window {

// Returns the after-save callback handed to dialogs. It holds a QPointer instead of this, because
// a dialog may call it after the window has been deleted; the callback then does nothing.
OnSaved CaseWorkspaceWindow::refresh_later() {
    QPointer<CaseWorkspaceWindow> self(this);
    return [self]() {
        if (self) {
            self->refresh_workspace_tabs();
        }
    };
}

// Does nothing once the window can no longer refresh, or when no case editor was supplied. After a
// save only the case is re-read through refresh_case.
void CaseWorkspaceWindow::edit_current_case() {
    if (!can_refresh() || !context_.edit_case) {
        return;
    }
    QPointer<CaseWorkspaceWindow> self(this);
    context_.edit_case(case_id_, this, [self]() {
        if (self) {
            self->refresh_case();
        }
    });
}

// A communication that no longer exists, or is linked to another case, is refused with a message
// before any action is taken on it.
bool CaseWorkspaceWindow::communication_belongs_here(long long communication_id) {
    const auto communication =
        communication_framework::get_communication_by_id(context_.page.db, communication_id);
    if (!communication || communication->linked_case_id != case_id_) {
        context_.page.prompts.information(this, "Communication", NOT_LINKED_TO_CASE);
        return false;
    }
    return true;
}

void CaseWorkspaceWindow::open_case_communication(long long communication_id) {
    if (!can_refresh()) {
        return;
    }
    // After a refusal the communications list is read again, so it drops the stale row.
    // can_refresh is checked again because the message box ran in between and the window may have
    // begun closing.
    if (!communication_belongs_here(communication_id)) {
        if (can_refresh()) {
            reported(CASE_WORKSPACE_REFRESH, [this]() { refresh_communications(); });
        }
        return;
    }
    if (context_.open_communication) {
        context_.open_communication(communication_id, this, refresh_later());
    }
}

void CaseWorkspaceWindow::ignore_case_communication(long long communication_id) {
    if (!can_refresh() || !communication_belongs_here(communication_id)) {
        return;
    }
    QPointer<CaseWorkspaceWindow> self(this);
    // The QPointer is checked after the modal question, because the window may have been destroyed
    // while the box was open.
    if (!context_.page.prompts.question(this, "Mark Ignored", "Mark this communication ignored?", false) ||
        !self) {
        return;
    }
    // The status change runs in a transaction that is committed only when the update succeeds.
    // Each of the three failure types gives the same warning, and the tabs are not refreshed.
    try {
        db::Transaction transaction(context_.page.db);
        communication_framework::update_communication_billing_status(context_.page.db, communication_id,
                                                                     "ignored");
        transaction.commit();
    } catch (const SQLite::Exception&) {
        context_.page.prompts.warning(this, "Communication", "The communication could not be updated.");
        return;
    } catch (const DatabaseError&) {
        context_.page.prompts.warning(this, "Communication", "The communication could not be updated.");
        return;
    } catch (const ValidationError&) {
        context_.page.prompts.warning(this, "Communication", "The communication could not be updated.");
        return;
    }
    // Refreshes directly, not through refresh_later, because the update has already finished here.
    refresh_workspace_tabs();
}

// The time-entry actions hand the work to the supplied page dialogs, and each one is skipped when
// its callback is unset.
void CaseWorkspaceWindow::add_case_time_entry() {
    if (can_refresh() && context_.add_time_entry) {
        context_.add_time_entry(case_id_, this, refresh_later());
    }
}

void CaseWorkspaceWindow::edit_case_time_entry(long long entry_id) {
    if (can_refresh() && context_.edit_time_entry) {
        context_.edit_time_entry(entry_id, case_id_, this, refresh_later());
    }
}

void CaseWorkspaceWindow::delete_case_time_entry(long long entry_id) {
    if (can_refresh() && context_.delete_time_entry) {
        context_.delete_time_entry(entry_id, case_id_, this, refresh_later());
    }
}

void CaseWorkspaceWindow::create_case_invoice() {
    if (!can_refresh()) {
        return;
    }
    // The returned invoice number is not used here. On success the flow itself refreshes the tabs
    // through refresh_later.
    case_invoice_flow::create_case_invoice(context_, case_id_, this, refresh_later());
}

void CaseWorkspaceWindow::open_invoice_pdf_by_id(long long invoice_id) {
    if (can_refresh()) {
        invoicing_ui::open_invoice_pdf_by_id(context_.page, context_.desktop, invoice_id, case_id_, this);
    }
}
// ---- Opening ---------------------------------------------------------------------------------

void open_case_workspace_by_id(CaseWorkspaceContext& context, long long case_id, const QString& case_name) {
    // main_window is an optional getter. Without it, prompts open with a null parent.
    QWidget* main_window = context.page.main_window ? context.page.main_window() : nullptr;
    try {
        const auto record = cases::get_case_record(context.page.db, case_id);
        if (!record) {
            context.page.prompts.information(main_window, "View Case", "The selected case no longer exists.");
            return;
        }
        // An empty case_name falls back to the stored name, which is used only in the status
        // message.
        const QString name = case_name.isEmpty() ? qs(record->name) : case_name;
        // Keeps one window per case: a live one is re-read and brought forward, restored if it was
        // minimised, instead of opening a second.
        if (CaseWorkspaceWindow* live = context.registry.get_valid(case_id)) {
            live->refresh_case();
            if (live->isMinimized()) {
                live->showNormal();
            } else {
                live->show();
            }
            live->raise();
            live->activateWindow();
            return;
        }
        // The window is registered before it is shown, so a later open call for the same case
        // finds it.
        auto* window = new CaseWorkspaceWindow(context, case_id, main_window);
        context.registry.register_workspace(case_id, window);
        window->show();
        if (context.page.set_status) {
            context.page.set_status("Opened Case Workspace: " + name);
        }
    } catch (...) {
        // Any failure while opening goes to report_unexpected when it is set; otherwise it is
        // rethrown to the caller.
        if (!context.report_unexpected) {
            throw;
        }
        context.report_unexpected(CASE_WORKSPACE_OPEN);
    }
}

void open_case_workspace(CaseWorkspaceContext& context, const std::optional<long long>& selected_case_id,
                         const QString& selected_case_name) {
    // With no case selected, the user gets a status line (when one is available) and a message,
    // and nothing opens.
    if (!selected_case_id) {
        if (context.page.set_status) {
            context.page.set_status("Select a case to view its workspace.");
        }
        context.page.prompts.information(context.page.main_window ? context.page.main_window() : nullptr,
                                         "View Case", "Select a case before opening Case Workspace.");
        return;
    }
    open_case_workspace_by_id(context, *selected_case_id, selected_case_name);
}

}  // namespace qv::case_workspace_window
