#pragma once
// The case workspace's Time Entries tab: the case's entries with their hours checked, the
// totals, and the requests on the selected one as signals carrying its id.
#include <QWidget>
#include <optional>
#include <vector>

#include "common/decimal.h"
#include "ui/record_table.h"
#include "workspace/ui/case_workspace_tab_values.h"

class QLabel;
class QPushButton;

namespace qv::case_workspace_tabs {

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

}  // namespace qv::case_workspace_tabs
