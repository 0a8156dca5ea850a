/*
 * Fills a CaseWorkspaceContext's dialog callbacks so the workspace opens the Cases page's case
 * editor, the Time Entries page's dialogs and the communication details through them. The first
 * overload copies the PageDialogSource getters into the callbacks and calls them on each use, so a
 * page built later is fetched only when a dialog is asked for. The second wraps existing pages in
 * getters that return them and hands over to the first. The communications context is captured by
 * reference.
 */
#include "workspace/ui/case_workspace_dialogs.h"

#include "communications/ui/communication_details_dialog.h"
#include "communications/ui/communication_hub.h"
#include "records/ui/cases_workspace.h"
#include "records/ui/time_entries_workspace.h"

namespace qv::case_workspace_window {

void use_page_dialogs(CaseWorkspaceContext& context, PageDialogSource pages,
                      communications_ui::CommunicationsUiContext& communications) {
    // Each callback captures only its getter, not the page, so the page is looked up at call time.
    context.edit_case = [cases = pages.cases](long long case_id, QWidget* parent, const OnSaved& on_saved) {
        return cases().edit_case_by_id(case_id, parent, on_saved);
    };
    context.add_time_entry = [entries = pages.time_entries](long long case_id, QWidget* parent,
                                                            const OnSaved& on_saved) {
        entries().open_add_time_entry_dialog(case_id, parent, on_saved);
    };
    context.edit_time_entry = [entries = pages.time_entries](long long entry_id, long long case_id,
                                                             QWidget* parent, const OnSaved& on_saved) {
        entries().edit_time_entry(entry_id, case_id, parent, on_saved);
    };
    context.delete_time_entry = [entries = pages.time_entries](long long entry_id, long long case_id,
                                                               QWidget* parent, const OnSaved& on_saved) {
        entries().delete_time_entry(entry_id, case_id, parent, on_saved);
    };
    context.open_communication = [&communications](long long communication_id, QWidget* parent,
                                                   const OnSaved& on_saved) {
        communications_ui::open_communication_details(communications, communication_id, on_saved, parent);
    };
    // open_hub stays empty without a hub getter. A getter that returns null at call time also
    // makes open_hub do nothing.
    if (pages.hub) {
        context.open_hub = [hub = std::move(pages.hub)]() {
            if (communications_ui::CommunicationHub* open = hub()) {
                open->open_communication_hub();
            }
        };
    }
}

void use_page_dialogs(CaseWorkspaceContext& context, records_ui::CasesWorkspace& cases,
                      records_ui::TimeEntriesWorkspace& time_entries,
                      communications_ui::CommunicationsUiContext& communications,
                      communications_ui::CommunicationHub* hub) {
    PageDialogSource pages{[&cases]() -> records_ui::CasesWorkspace& { return cases; },
                           [&time_entries]() -> records_ui::TimeEntriesWorkspace& { return time_entries; },
                           {}};
    // A null hub leaves pages.hub empty, so open_hub is not set.
    if (hub != nullptr) {
        pages.hub = [hub]() { return hub; };
    }
    use_page_dialogs(context, std::move(pages), communications);
}

}  // namespace qv::case_workspace_window
