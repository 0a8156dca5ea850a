#pragma once
// The dialog that adds a time entry (with a case selector) or edits one (without).
#include <QDialog>
#include <optional>

#include "records/utbms_codes.h"

class QComboBox;
class QDate;
class QDateEdit;
class QDialogButtonBox;
class QTextEdit;

namespace qv::ui {
class Prompts;
}

namespace qv::records_ui {

class HoursField;

class TimeEntryDialog : public QDialog {
    Q_OBJECT

public:
    enum class Mode { Add, Edit };

    // The add dialog starts on "Email", today and 0.01 hours; fill the case selector with
    // add_case_options_to_dropdown. The edit dialog has no case selector. OK closes the dialog
    // only when the typed hours are valid; otherwise `prompts` shows why and it stays open.
    TimeEntryDialog(Mode mode, ui::Prompts& prompts, QWidget* parent = nullptr);

    // Sets the type when it is one of the communication types; otherwise the first stays current.
    void set_type(const QString& type);
    void set_date(const QDate& date);
    void set_hours(double hours);
    void set_memo(const QString& memo);
    // The optional UTBMS task and activity codes; a code outside the shipped set shows as none.
    void set_codes(const utbms::EntryCodes& codes);

    QString type() const;
    // The date in the stored form "MM-dd-yyyy".
    QString stored_date() const;
    // The hours read from the field when OK was pressed; 0 before.
    double hours() const { return hours_; }
    QString memo() const;
    // The selector's case; nullopt in the edit dialog or when no case is listed.
    std::optional<long long> case_id() const;
    utbms::EntryCodes codes() const;

    QComboBox* case_selector() const { return case_selector_; }
    QComboBox* type_selector() const { return type_selector_; }
    QDateEdit* date_edit() const { return date_edit_; }
    HoursField* hours_field() const { return hours_field_; }
    QTextEdit* memo_edit() const { return memo_edit_; }
    QComboBox* task_code_selector() const { return task_code_selector_; }
    QComboBox* activity_code_selector() const { return activity_code_selector_; }
    QDialogButtonBox* button_box() const { return button_box_; }

    // OK: reads the hours, then accepts.
    void accept_if_valid();

private:
    ui::Prompts& prompts_;
    double hours_ = 0;
    QComboBox* case_selector_ = nullptr;
    QComboBox* type_selector_ = nullptr;
    QDateEdit* date_edit_ = nullptr;
    HoursField* hours_field_ = nullptr;
    QTextEdit* memo_edit_ = nullptr;
    QComboBox* task_code_selector_ = nullptr;
    QComboBox* activity_code_selector_ = nullptr;
    QDialogButtonBox* button_box_ = nullptr;
};

// The date display format of the dialog: the system's short date format, with a four-digit year
// where the short format has a two-digit one, so a typed year is never read in the wrong century.
QString short_date_display_format();

}  // namespace qv::records_ui
