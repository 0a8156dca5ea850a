#pragma once
// The Mobile Intake dialog: the phone items of the queue, filtered by kind, status and text, and
// the review actions (assign and bill, capture, ignore, delete) and the file import.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "mobile/intake/mobile_intake.h"
#include "mobile/intake/ui/mobile_intake_review_dialog.h"
#include "ui/record_table.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qv::mobile_intake_ui {

inline constexpr char MOBILE_INTAKE[] = "MOBILE_INTAKE";

class MobileIntakeDialog : public QDialog {
    Q_OBJECT

public:
    enum Column {
        ID_COLUMN,
        DATE_TIME_COLUMN,
        TYPE_COLUMN,
        SENDER_COLUMN,
        DIRECTION_COLUMN,
        DURATION_COLUMN,
        SUGGESTED_CASE_COLUMN,
        LINKED_CASE_COLUMN,
        MEMO_COLUMN,
        STATUS_COLUMN,
        COLUMN_COUNT
    };

    // The table is empty until refresh_table.
    explicit MobileIntakeDialog(MobileIntakeUiContext& ui, QWidget* parent = nullptr);

    // Lists the items that pass the filters and the trimmed search text.
    void refresh_table();

    // The id of the selected row's item, if a row is selected.
    std::optional<long long> selected_id() const;

    // The actions of the buttons; each is one transaction, kept only when it succeeds.
    void assign_selected();
    void capture_selected();
    void set_selected_status(const char* status);
    void import_file();

    QLineEdit* search_edit() const { return search_edit_; }
    QComboBox* type_filter() const { return type_filter_; }
    QComboBox* status_filter() const { return status_filter_; }
    record_table::RecordTableView* table() const { return table_; }
    QLabel* count_label() const { return count_label_; }
    QPushButton* refresh_button() const { return refresh_button_; }
    QPushButton* import_button() const { return import_button_; }
    QPushButton* assign_button() const { return assign_button_; }
    QPushButton* capture_button() const { return capture_button_; }
    QPushButton* ignore_button() const { return ignore_button_; }
    QPushButton* delete_button() const { return delete_button_; }
    QPushButton* close_button() const { return close_button_; }
    QPushButton* export_button() const { return export_button_; }

private:
    void build_filter_row(QVBoxLayout* layout);
    void build_table(QVBoxLayout* layout);
    void build_action_row(QVBoxLayout* layout);
    // The selected id, or the "Select an item first." warning and nullopt.
    std::optional<long long> require_selection();
    // After a change that was kept: the table and whoever follows the queue.
    void changed();
    void set_status(const QString& text) const;

    MobileIntakeUiContext& ui_;
    QLineEdit* search_edit_ = nullptr;
    QComboBox* type_filter_ = nullptr;
    QComboBox* status_filter_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QPushButton* import_button_ = nullptr;
    record_table::VectorTableModel<mobile_intake::MobileIntakeItem>* model_ = nullptr;
    record_table::RecordTableView* table_ = nullptr;
    QLabel* count_label_ = nullptr;
    QPushButton* assign_button_ = nullptr;
    QPushButton* capture_button_ = nullptr;
    QPushButton* ignore_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
};

// A stored timestamp as the table shows it: the local date and time to the minute
// ("2026-12-14 17:05"); a time without offset as written; text that is no date-time unchanged.
QString readable_timestamp(const std::optional<std::string>& timestamp);

// Asks for a JSON or CSV file and queues its items, all or none; tells the user the outcome and
// runs `on_imported` after a successful import.
void import_mobile_intake_file(MobileIntakeUiContext& ui, QWidget* parent,
                               const std::function<void()>& on_imported);

// Opens the dialog over the main window. Held for the application's life; the Mobile Intake
// page's "Open Mobile Intake" button calls open_mobile_intake.
class MobileIntake : public QObject {
    Q_OBJECT

public:
    explicit MobileIntake(MobileIntakeUiContext ui, QObject* parent = nullptr);
    ~MobileIntake() override;

    // Builds the dialog, refreshes it and runs it; a failure while building or showing it is
    // reported as MOBILE_INTAKE.
    void open_mobile_intake();

    MobileIntakeDialog* dialog() const { return dialog_; }
    MobileIntakeUiContext& context() { return ui_; }

private:
    MobileIntakeUiContext ui_;
    QPointer<MobileIntakeDialog> dialog_;
};

}  // namespace qv::mobile_intake_ui
