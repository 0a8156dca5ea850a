#pragma once
// Plugs the case workspace into the main window: "View Case" and row activation on the Cases
// page, the refresh of an open workspace after its case is deleted, and "Open Case Workspace" on
// the Invoices page.
namespace qv::case_workspace_window {
struct CaseWorkspaceContext;
}

namespace qv::app {

struct AppContext;

// Needs the main window and the registry of `context`. Returns the workspace context, owned by
// the main window and living as long as it.
case_workspace_window::CaseWorkspaceContext& connect_case_workspace(AppContext& context);

}  // namespace qv::app
