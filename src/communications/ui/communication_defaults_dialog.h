#pragma once
// The "Communication Defaults" dialog: the default hours proposed per communication type, edited
// and written to the settings file.
#include <QDialog>
#include <functional>
#include <string>

#include "communications/communication_defaults.h"
#include "records/ui/dialog_runner.h"

class QCheckBox;
class QDialogButtonBox;
class QDoubleSpinBox;

namespace qv::ui {
class Prompts;
struct PageContext;
}  // namespace qv::ui

namespace qv::communications_ui {

// Reports the failure being handled (call it only inside a catch block) through the
// unexpected-error dialog under the operation code.
using UnexpectedFailureReport = std::function<void(const std::string& operation_code)>;

inline constexpr char SETTINGS_COMMUNICATION_DEFAULTS[] = "SETTINGS_COMMUNICATION_DEFAULTS";

class CommunicationDefaultsDialog : public QDialog {
    Q_OBJECT

public:
    // Starts on the saved settings. `set_status` receives the outcome of a successful save;
    // an unforeseen failure while saving goes to `report_unexpected`, or escapes when it is unset.
    CommunicationDefaultsDialog(ui::Prompts& prompts, std::function<void(const QString&)> set_status,
                                UnexpectedFailureReport report_unexpected = {}, QWidget* parent = nullptr);

    void set_values(const communication_defaults::CommunicationDefaults& values);
    communication_defaults::CommunicationDefaults values() const;

    // Puts the built-in defaults into every control; nothing is written until Save.
    void restore_defaults();

    // Writes the controls' values. Success reports "Communication defaults saved." and accepts
    // the dialog; a refused value or a file that cannot be written shows the warning and the
    // dialog stays open. Returns whether the file was written.
    bool save();

    QDoubleSpinBox* email_default_spin() const { return email_default_; }
    QDoubleSpinBox* text_default_spin() const { return text_default_; }
    QCheckBox* call_use_actual_check() const { return call_use_actual_; }
    QDoubleSpinBox* call_default_spin() const { return call_default_; }
    QDoubleSpinBox* call_minimum_spin() const { return call_minimum_; }
    QCheckBox* meeting_use_actual_check() const { return meeting_use_actual_; }
    QDoubleSpinBox* meeting_default_spin() const { return meeting_default_; }
    QDoubleSpinBox* meeting_minimum_spin() const { return meeting_minimum_; }
    QDialogButtonBox* button_box() const { return button_box_; }

private:
    ui::Prompts& prompts_;
    std::function<void(const QString&)> set_status_;
    UnexpectedFailureReport report_unexpected_;
    QDoubleSpinBox* email_default_ = nullptr;
    QDoubleSpinBox* text_default_ = nullptr;
    QCheckBox* call_use_actual_ = nullptr;
    QDoubleSpinBox* call_default_ = nullptr;
    QDoubleSpinBox* call_minimum_ = nullptr;
    QCheckBox* meeting_use_actual_ = nullptr;
    QDoubleSpinBox* meeting_default_ = nullptr;
    QDoubleSpinBox* meeting_minimum_ = nullptr;
    QDialogButtonBox* button_box_ = nullptr;
};

// Opens the dialog modally over `parent`, or over the main window when none is given. Used by
// the Tools menu entry and the Settings row "Communication Defaults".
void show_communication_defaults(ui::PageContext& context, QWidget* parent = nullptr,
                                 const records_ui::DialogRunner& run = records_ui::exec_dialog,
                                 const UnexpectedFailureReport& report_unexpected = {});

}  // namespace qv::communications_ui
