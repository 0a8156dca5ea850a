#pragma once
// One communication in full: its case, hours, billing status and memo to edit, and the time
// entry made from it, created here or shown when it exists.
#include <QDialog>
#include <functional>
#include <optional>

#include "communications/communication_framework.h"
#include "communications/communication_to_time.h"
#include "communications/ui/communication_defaults_dialog.h"
#include "records/ui/dialog_runner.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qv::ui {
struct PageContext;
}

namespace qv::records_ui {
class HoursField;
}

namespace qv::communications_ui {

// What the hub and the details dialog need from the application.
struct CommunicationsUiContext {
    ui::PageContext& page;
    // Runs the modal dialogs (the hub, the details, the assign dialog); tests drive them instead.
    records_ui::DialogRunner run_dialog = records_ui::exec_dialog;
    // Unset: unforeseen failures escape to the application's event hook.
    UnexpectedFailureReport report_unexpected;
    // A time entry was created for this case: the main window reloads its table when it shows it.
    std::function<void(long long case_id)> time_entry_created;
};

inline constexpr char COMMUNICATION_EDIT[] = "COMMUNICATION_EDIT";

// Runs `action`; a failure that is not one of the operation's own (those it reports in its own
// words) goes to the context's report under `operation_code`, or is raised again without one.
void run_reported_operation(const CommunicationsUiContext& ui, const char* operation_code,
                            const std::function<void()>& action);

class CommunicationDetailsDialog : public QDialog {
    Q_OBJECT

public:
    // `existing` is the time entry found for the communication when the dialog opens. A stored
    // duration that is not valid hours shows 0 and warns about it over `parent`.
    CommunicationDetailsDialog(CommunicationsUiContext& ui,
                               const communication_framework::DetailedCommunicationRecord& communication,
                               std::optional<communication_to_time::ExistingTimeEntry> existing,
                               std::function<void()> on_saved, QWidget* parent = nullptr);

    // The button actions. Save stores the fields and closes; typed hours that are not hours from
    // 0 to 24 show their message, a refused value or a database failure shows "Save Failed", and
    // the dialog stays open. Empty or zero hours store no duration. Returns whether it was stored.
    bool save();
    void mark_ignored();
    void create_time_entry();
    void open_existing_time_entry();

    long long communication_id() const { return communication_.id; }
    QComboBox* case_selector() const { return case_selector_; }
    records_ui::HoursField* hours_field() const { return hours_field_; }
    QComboBox* billing_selector() const { return billing_selector_; }
    QPlainTextEdit* memo_edit() const { return memo_edit_; }
    QLabel* time_entry_label() const { return time_entry_label_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* ignore_button() const { return ignore_button_; }
    QPushButton* create_button() const { return create_button_; }
    QPushButton* open_existing_button() const { return open_existing_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }

private:
    void build_read_only_lines();
    void build_fields();
    void build_buttons();
    double initial_hours();
    std::optional<long long> chosen_case() const;
    bool store();
    void set_status(const QString& text) const;

    CommunicationsUiContext& ui_;
    communication_framework::DetailedCommunicationRecord communication_;
    std::optional<communication_to_time::ExistingTimeEntry> existing_;
    std::function<void()> on_saved_;
    QComboBox* case_selector_ = nullptr;
    records_ui::HoursField* hours_field_ = nullptr;
    QComboBox* billing_selector_ = nullptr;
    QPlainTextEdit* memo_edit_ = nullptr;
    QLabel* time_entry_label_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* ignore_button_ = nullptr;
    QPushButton* create_button_ = nullptr;
    QPushButton* open_existing_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

// Reads the communication and runs its details dialog modally over `parent`, or over the main
// window; "Communication not found." when it does not exist. `on_saved` is called after every
// successful save or time-entry creation.
void open_communication_details(CommunicationsUiContext& ui, long long communication_id,
                                const std::function<void()>& on_saved = {}, QWidget* parent = nullptr);

}  // namespace qv::communications_ui
