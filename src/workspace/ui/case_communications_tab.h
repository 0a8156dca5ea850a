#pragma once
// The case workspace's Communications tab: the case's communications, a search and a filter,
// and the requests on the selected one as signals carrying its id.
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

#include "ui/record_table.h"
#include "workspace/ui/case_workspace_tab_values.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv::case_workspace_tabs {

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

}  // namespace qv::case_workspace_tabs
