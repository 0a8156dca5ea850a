#pragma once
// The three data tabs of the case workspace: communications, time entries and billing. Each
// shows the rows the window hands it, filters or sums them, and reports the user's requests as
// signals carrying ids; none of them reads or writes the database.
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <optional>
#include <vector>

#include "common/decimal.h"
#include "records/workflow_validation.h"
#include "ui/record_table.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv::case_workspace_tabs {

// One table row: the values in column order, hidden columns included.
using TabRow = QVariantList;

inline constexpr char INVALID_HOURS_TEXT[] = "Invalid \u2014 edit required";

// A stored number as a cell value (null, number or text) and back, so the tabs validate the value
// exactly as it was stored.
QVariant numeric_variant(const workflow_validation::NumericInput& value);
workflow_validation::NumericInput numeric_input_of(const QVariant& value);

// The text a cell shows: empty for null, empty text and zero; numbers in their shortest exact form.
QString cell_text(const QVariant& value);

class CaseCommunicationsTab : public QWidget {
    Q_OBJECT

public:
    enum Column { ID, DATE_TIME, TYPE, DIRECTION, CONTACT, SUBJECT, DURATION, BILLING_STATUS, REVIEW_STATUS };
    static const QStringList FILTERS;

    explicit CaseCommunicationsTab(QWidget* parent = nullptr);

    // Rows of nine values in column order; the filters are applied at once.
    void set_rows(const std::vector<TabRow>& rows);
    // The selected row's id; none without a selected row.
    std::optional<long long> selected_id() const;
    // Hides every row that does not match both the search text and the filter choice.
    void apply_filters();

    QLineEdit* search_field() const { return search_; }
    QComboBox* filter_choice() const { return filter_; }
    record_table::RecordTableView* table() const { return table_; }
    QLabel* empty_label() const { return empty_; }
    QPushButton* open_button() const { return open_; }
    QPushButton* create_entry_button() const { return create_entry_; }
    QPushButton* ignore_button() const { return ignore_; }
    QPushButton* refresh_button() const { return refresh_; }
    QPushButton* hub_button() const { return hub_; }

Q_SIGNALS:
    void open_details(qlonglong communication_id);
    void create_time_entry(qlonglong communication_id);
    void mark_ignored(qlonglong communication_id);
    void refresh_requested();
    void open_hub_requested();

private:
    // Emits `signal` with the selected id when there is one and it is not 0.
    void emit_for_selection(void (CaseCommunicationsTab::*signal)(qlonglong));

    QLineEdit* search_ = nullptr;
    QComboBox* filter_ = nullptr;
    record_table::VectorTableModel<TabRow>* model_ = nullptr;
    record_table::RecordTableView* table_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* create_entry_ = nullptr;
    QPushButton* ignore_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* hub_ = nullptr;
};

class CaseTimeEntriesTab : public QWidget {
    Q_OBJECT

public:
    enum Column { ID, DATE, TYPE, HOURS, MEMO, INVOICE_STATUS, INVOICE_NUMBER, INVOICE_ID };

    explicit CaseTimeEntriesTab(QWidget* parent = nullptr);

    // Rows of eight values in column order. Hours are checked as billable hours: a failing row
    // shows INVALID_HOURS_TEXT, is left out of both totals and its id is kept.
    void set_rows(const std::vector<TabRow>& rows);
    std::optional<long long> selected_id() const;
    const std::vector<long long>& invalid_entry_ids() const { return invalid_entry_ids_; }

    record_table::RecordTableView* table() const { return table_; }
    QLabel* empty_label() const { return empty_; }
    QLabel* total_label() const { return total_; }
    QLabel* uninvoiced_label() const { return uninvoiced_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* edit_button() const { return edit_; }
    QPushButton* delete_button() const { return delete_; }
    QPushButton* refresh_button() const { return refresh_; }
    QPushButton* billing_button() const { return billing_; }

Q_SIGNALS:
    void add_requested();
    void edit_requested(qlonglong entry_id);
    void delete_requested(qlonglong entry_id);
    void refresh_requested();
    void billing_requested();

private:
    void emit_for_selection(void (CaseTimeEntriesTab::*signal)(qlonglong));

    struct EntryRow {
        TabRow values;
        std::optional<Decimal> hours;  // the checked hours; none when they failed the check
    };
    std::vector<long long> invalid_entry_ids_;
    record_table::VectorTableModel<EntryRow>* model_ = nullptr;
    record_table::RecordTableView* table_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* uninvoiced_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* billing_ = nullptr;
};

class CaseBillingTab : public QWidget {
    Q_OBJECT

public:
    enum Column { ID, INVOICE_NUMBER, DATE, FILENAME, TOTAL, STATUS, PDF_PATH };

    explicit CaseBillingTab(QWidget* parent = nullptr);

    // Rows of seven values in column order, the total already formatted, and the hours of the
    // valid uninvoiced entries.
    void set_rows(const std::vector<TabRow>& rows, const Decimal& uninvoiced_hours);
    std::optional<long long> selected_id() const;

    record_table::RecordTableView* table() const { return table_; }
    QLabel* empty_label() const { return empty_; }
    QLabel* summary_label() const { return summary_; }
    QPushButton* create_button() const { return create_; }
    QPushButton* open_pdf_button() const { return open_pdf_; }
    QPushButton* refresh_button() const { return refresh_; }

Q_SIGNALS:
    void create_requested();
    void open_pdf_requested(qlonglong invoice_id);
    void refresh_requested();

private:
    record_table::VectorTableModel<TabRow>* model_ = nullptr;
    record_table::RecordTableView* table_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* create_ = nullptr;
    QPushButton* open_pdf_ = nullptr;
    QPushButton* refresh_ = nullptr;
};

}  // namespace qv::case_workspace_tabs
