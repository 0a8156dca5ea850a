#pragma once
// What a case workspace needs from the application: the shared connection and prompts (through
// the page context), the registry, the clock and desktop, and the dialogs other pages own. The
// context outlives every workspace window.
#include <filesystem>
#include <functional>
#include <string>

#include "invoicing/invoice_types.h"
#include "records/ui/dialog_runner.h"

class QWidget;

namespace qv {
class Clock;
}

namespace qv::app_log {
class Logger;
}

namespace qv::platform {
class Desktop;
}

namespace qv::ui {
struct PageContext;
}

namespace qv::case_workspace_lifecycle {
class CaseWorkspaceRegistry;
}

namespace qv::case_workspace_window {

// The after-save callback handed to a dialog.
using OnSaved = std::function<void()>;

struct CaseWorkspaceContext {
    ui::PageContext& page;
    case_workspace_lifecycle::CaseWorkspaceRegistry& registry;
    const Clock& clock;
    platform::Desktop& desktop;
    app_log::Logger* logger = nullptr;     // null: the billing warning is not logged
    std::filesystem::path invoice_root{};  // the "Invoices" folder
    std::string application_version = "v5.0";

    // The case editor; true when it saved.
    std::function<bool(long long case_id, QWidget* parent, const OnSaved& on_saved)> edit_case{};
    // The time-entry dialogs of the Time Entries page, for this case.
    std::function<void(long long case_id, QWidget* parent, const OnSaved& on_saved)> add_time_entry{};
    std::function<void(long long entry_id, long long case_id, QWidget* parent, const OnSaved& on_saved)>
        edit_time_entry{};
    std::function<void(long long entry_id, long long case_id, QWidget* parent, const OnSaved& on_saved)>
        delete_time_entry{};
    // The communication details dialog.
    std::function<void(long long communication_id, QWidget* parent, const OnSaved& on_saved)>
        open_communication{};
    std::function<void()> open_hub{};
    // An invoice was created: the Invoices page and the dashboard follow.
    std::function<void()> invoice_created{};
    // The saved letterhead, serialised; unset: the one in the settings file.
    std::function<std::string()> letterhead{};
    // Runs the invoice flow's own dialogs (the hourly rate); empty: exec.
    records_ui::DialogRunner run_dialog{};
    // Writes invoice PDFs; empty: the application's generator.
    invoicing::PdfGenerator pdf_generator{};
    // Reports the failure being handled (call inside a catch block); unset: it escapes to the
    // application's event hook.
    std::function<void(const std::string& operation_code)> report_unexpected{};
};

}  // namespace qv::case_workspace_window
