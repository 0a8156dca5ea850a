#pragma once
// Hands the case workspace the dialogs other pages own: the case editor of the Cases page, the
// time-entry dialogs of the Time Entries page and the communication details and hub.
#include <functional>

#include "workspace/ui/case_workspace_context.h"

namespace qv::records_ui {
class CasesWorkspace;
class TimeEntriesWorkspace;
}  // namespace qv::records_ui

namespace qv::communications_ui {
struct CommunicationsUiContext;
class CommunicationHub;
}  // namespace qv::communications_ui

namespace qv::case_workspace_window {

// Where the pages are found when a workspace window asks for a dialog. A window that builds its
// pages on first use hands them out through these; `hub` may be empty (no hub).
struct PageDialogSource {
    std::function<records_ui::CasesWorkspace&()> cases;
    std::function<records_ui::TimeEntriesWorkspace&()> time_entries;
    std::function<communications_ui::CommunicationHub*()> hub;
};

// Fills the dialog entries of `context`. The pages, the communications context and the hub must
// outlive every workspace window.
void use_page_dialogs(CaseWorkspaceContext& context, PageDialogSource pages,
                      communications_ui::CommunicationsUiContext& communications);

// The same with pages that exist already; `hub` may be null: no hub.
void use_page_dialogs(CaseWorkspaceContext& context, records_ui::CasesWorkspace& cases,
                      records_ui::TimeEntriesWorkspace& time_entries,
                      communications_ui::CommunicationsUiContext& communications,
                      communications_ui::CommunicationHub* hub);

}  // namespace qv::case_workspace_window
