#pragma once
// The review of one phone item before it is billed: the case it belongs to, the memo and the
// billable hours, proposed from the item and its kind.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "mobile/intake/mobile_intake.h"
#include "records/ui/dialog_runner.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;

namespace qv::ui {
struct PageContext;
}

namespace qv::records_ui {
class HoursField;
}

namespace qv::mobile_intake_ui {

// Reports the failure being handled (call it only inside a catch block) under the operation code.
using UnexpectedFailureReport = std::function<void(const std::string& operation_code)>;

// What the intake windows need from the application.
struct MobileIntakeUiContext {
    ui::PageContext& page;
    // Runs the modal dialogs (the intake dialog and the review); tests drive them instead.
    records_ui::DialogRunner run_dialog = records_ui::exec_dialog;
    // Unset: unforeseen failures escape to the application's event hook.
    UnexpectedFailureReport report_unexpected;
    // A time entry was made for this case: the main window reloads its table when it shows it.
    std::function<void(long long case_id)> time_entry_created;
    // The queue changed (the dashboard's pending count follows).
    std::function<void()> queue_changed;
};

struct MobileIntakeReview {
    std::optional<long long> case_id;  // none for "No linked case"
    std::string memo;                  // trimmed
    double hours = 0;                  // billable hours
};

class MobileIntakeReviewDialog : public QDialog {
    Q_OBJECT

public:
    MobileIntakeReviewDialog(ui::PageContext& page, const mobile_intake::MobileIntakeItem& item,
                             QWidget* parent = nullptr);

    // The review as entered; set once OK has accepted the hours.
    const std::optional<MobileIntakeReview>& review() const { return review_; }

    QLabel* summary() const { return summary_; }
    QComboBox* case_selector() const { return case_selector_; }
    QPlainTextEdit* memo_edit() const { return memo_edit_; }
    records_ui::HoursField* hours_field() const { return hours_field_; }
    QDialogButtonBox* button_box() const { return button_box_; }

    void accept() override;

private:
    ui::PageContext& page_;
    QLabel* summary_ = nullptr;
    QComboBox* case_selector_ = nullptr;
    QPlainTextEdit* memo_edit_ = nullptr;
    records_ui::HoursField* hours_field_ = nullptr;
    QDialogButtonBox* button_box_ = nullptr;
    std::optional<MobileIntakeReview> review_;
};

// The summary lines of an item as the review shows them.
QString mobile_intake_review_summary(const mobile_intake::MobileIntakeItem& item);

// Runs the review over `parent`; nullopt when it was cancelled.
std::optional<MobileIntakeReview> review_mobile_intake_assignment(MobileIntakeUiContext& ui,
                                                                  const mobile_intake::MobileIntakeItem& item,
                                                                  QWidget* parent);

// Text of a stored value for display: empty for none, numbers in their shortest form.
QString display_text(const std::optional<std::string>& value);
QString display_text(const workflow_validation::NumericInput& value);

}  // namespace qv::mobile_intake_ui
