#pragma once
// Invoicing a case from its workspace: the questions and messages around creating the invoice,
// in the order the user meets them.
#include <QString>
#include <optional>

#include "workspace/ui/case_workspace_context.h"

class QWidget;

namespace qv::case_invoice_flow {

inline constexpr char INVOICE_CREATE[] = "INVOICE_CREATE";
inline constexpr char INVOICE_NOT_CREATED[] =
    "The invoice could not be created. No time entries were marked invoiced.";

// Walks the user through invoicing the case's valid uninvoiced time: excluded entries, rate (a zero
// rate confirmed on its own), file name, replacing an unarchived PDF, names and memos the PDF
// cannot print, and a last look at entries, hours, rate, total and file name before anything is
// created. Messages open over `parent`. On success `refresh_workspace`
// runs, the application's invoice lists follow and the invoice number is returned.
std::optional<QString> create_case_invoice(case_workspace_window::CaseWorkspaceContext& context,
                                           long long case_id, QWidget* parent,
                                           const case_workspace_window::OnSaved& refresh_workspace);

}  // namespace qv::case_invoice_flow
