#pragma once
// What the Settings page's dialogs share: opening one inside the operation guard, and the Save
// that writes the values, shows a refusal as a warning and reports anything unforeseen.
#include <QString>
#include <functional>
#include <string>

#include "records/ui/dialog_runner.h"
#include "records/ui/operation_boundary.h"
#include "ui/page_context.h"

class QBoxLayout;
class QDialog;
class QDialogButtonBox;
class QWidget;

namespace qv::ui {
class Prompts;
}  // namespace qv::ui

namespace qv::records_ui {

// Reports the failure being handled (call it only inside a catch block) through the
// unexpected-error dialog under the operation code.
using UnexpectedFailureReport = std::function<void(const std::string& operation_code)>;

// Builds `Dialog(prompts, set_status, report_unexpected, owner)` over `parent`, or over the main
// window when none is given, and runs it with `run` (exec when empty), all inside the operation
// guard. Call it from the operation's own function, which names the operation in failure reports.
template <class Dialog>
void open_settings_dialog(ui::PageContext& context, QWidget* parent, const DialogRunner& run,
                          const UnexpectedFailureReport& report_unexpected) {
    within_operation([&]() {
        QWidget* owner = parent != nullptr ? parent : (context.main_window ? context.main_window() : nullptr);
        Dialog dialog(context.prompts, context.set_status, report_unexpected, owner);
        (run ? run : DialogRunner(exec_dialog))(dialog);
    });
}

// Adds Save, Cancel and Restore Defaults to `layout`: Save is the default button and calls `save`,
// Cancel rejects the dialog, Restore Defaults calls `restore_defaults`.
QDialogButtonBox* add_settings_buttons(QDialog& dialog, QBoxLayout* layout, std::function<void()> save,
                                       std::function<void()> restore_defaults);

struct SettingsSave {
    ui::Prompts& prompts;
    const std::function<void(const QString&)>& set_status;
    const UnexpectedFailureReport& report_unexpected;
    const char* operation_code;
    QString refusal_title;  // the warning's title when the values are refused
    QString saved_status;   // the status after a save
    // Called with the outcome before the dialog is accepted, and before a refusal or an
    // unforeseen failure leaves the save; may be empty.
    std::function<void(bool saved)> settle = {};
};

// Runs `write`. A ValidationError or FileError is shown as a warning and the dialog stays open;
// success sets the status and accepts the dialog; an unforeseen failure goes to
// report_unexpected, or escapes when it is unset. Returns whether the values were written.
bool save_settings(QDialog& dialog, const SettingsSave& how, const std::function<void()>& write);

}  // namespace qv::records_ui
