#pragma once
// The case dialog: name, client, attorney, firm, docket number, optional start date and notes.
#include <QDialog>
#include <optional>

#include "records/cases.h"
#include "records/ui/dialog_runner.h"

class QCheckBox;
class QDateEdit;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace qv::records_ui {

class CaseDialog : public QDialog {
    Q_OBJECT

public:
    // Prefilled from `record` when one is given.
    CaseDialog(const QString& title, const std::optional<cases::CaseRecord>& record,
               QWidget* parent = nullptr);

    // The values as they will be stored (trimmed, empty optional texts null); the id is the
    // prefilled record's.
    cases::CaseRecord values() const;

    QLineEdit* name_edit() const { return name_edit_; }
    QLineEdit* client_edit() const { return client_edit_; }
    QLineEdit* attorney_edit() const { return attorney_edit_; }
    QLineEdit* law_firm_edit() const { return law_firm_edit_; }
    QLineEdit* docket_edit() const { return docket_edit_; }
    QCheckBox* start_date_check() const { return start_date_check_; }
    QDateEdit* start_date_edit() const { return start_date_edit_; }
    QPlainTextEdit* notes_edit() const { return notes_edit_; }
    QLabel* validation_label() const { return validation_label_; }
    QDialogButtonBox* button_box() const { return button_box_; }

    // Save: refuses a blank name (the dialog stays open), else accepts.
    void save();

private:
    std::optional<long long> id_;
    QLineEdit* name_edit_ = nullptr;
    QLineEdit* client_edit_ = nullptr;
    QLineEdit* attorney_edit_ = nullptr;
    QLineEdit* law_firm_edit_ = nullptr;
    QLineEdit* docket_edit_ = nullptr;
    QCheckBox* start_date_check_ = nullptr;
    QDateEdit* start_date_edit_ = nullptr;
    QPlainTextEdit* notes_edit_ = nullptr;
    QLabel* validation_label_ = nullptr;
    QDialogButtonBox* button_box_ = nullptr;
};

// Shows the case dialog over `parent` through `run` and returns the new values, or nullopt when
// it was cancelled.
std::optional<cases::CaseRecord> open_case_dialog(const QString& title,
                                                  const std::optional<cases::CaseRecord>& record,
                                                  QWidget* parent, const DialogRunner& run = exec_dialog);

}  // namespace qv::records_ui
