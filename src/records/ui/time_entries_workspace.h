#pragma once
// The Time Entries page: a case selector shared with the Cases page, the case's entries and the
// add, edit and delete actions, which the Case Workspace also runs for its own case.
#include <QWidget>
#include <functional>
#include <optional>

#include "records/cases.h"
#include "records/ui/dialog_runner.h"
#include "ui/record_table.h"

class QComboBox;
class QPushButton;

namespace qv::ui {
struct PageContext;
}

namespace qv::records_ui {

class CasesWorkspace;

class TimeEntriesWorkspace : public QWidget {
    Q_OBJECT

public:
    enum Column { ID_COLUMN, DATE_COLUMN, TYPE_COLUMN, HOURS_COLUMN, MEMO_COLUMN, INVOICE_STATUS_COLUMN };

    // Follows the Cases page's selection: a case chosen there fills this table, an edited or
    // deleted case empties it. Both must outlive this page.
    TimeEntriesWorkspace(ui::PageContext& context, CasesWorkspace& cases, QWidget* parent = nullptr);

    // Replaces how the time-entry dialogs are run (tests fill them in without a modal loop).
    void set_dialog_runner(DialogRunner run);

    // Fills the table with the case's entries.
    void load_entries_for_case(long long case_id);
    // Refills the table when it shows this case (after a change made elsewhere).
    void reload_entries_if_shown(long long case_id);
    void clear_entries();
    // The case whose entries the table shows, if any.
    std::optional<long long> shown_case_id() const { return shown_case_id_; }

    // The id of the table's selected row; nullopt when no row is selected.
    std::optional<long long> get_selected_entry_id() const;
    // Reloads the case selector, keeping its case when still present, and refills the table.
    void refresh_time_entries();
    // The selector's current case becomes the Cases page's selection (its search is cleared
    // when it hides the case) and fills the table.
    void time_case_changed(int index);

    // The case this page works on: the one whose entries the table shows, else the Cases page's
    // selection. A search typed on the Cases page afterwards does not change it.
    std::optional<long long> page_case_id() const;

    // Without `case_id` the page's case is used, without `entry_id` the table's current row;
    // message boxes open over `parent`, else over the main window; `on_saved` is called after a
    // successful change. The delete question names the entry.
    void open_add_time_entry_dialog(std::optional<long long> case_id = std::nullopt,
                                    QWidget* parent = nullptr, const std::function<void()>& on_saved = {});
    void edit_time_entry(std::optional<long long> entry_id = std::nullopt,
                         std::optional<long long> case_id = std::nullopt, QWidget* parent = nullptr,
                         const std::function<void()>& on_saved = {});
    void delete_time_entry(std::optional<long long> entry_id = std::nullopt,
                           std::optional<long long> case_id = std::nullopt, QWidget* parent = nullptr,
                           const std::function<void()>& on_saved = {});

    QComboBox* case_selector() const { return case_selector_; }
    record_table::RecordTableView* entry_table() const { return table_; }
    QPushButton* add_button() const { return add_button_; }
    QPushButton* edit_button() const { return edit_button_; }
    QPushButton* delete_button() const { return delete_button_; }
    QPushButton* export_button() const { return export_button_; }

private:
    void case_chosen(long long case_id);
    // Fills the entry and case from the selections when not given; reports on the status label
    // and returns false when either is missing.
    bool resolve_entry_target(std::optional<long long>& entry_id, std::optional<long long>& case_id);
    // The Cases page's selection.
    std::optional<long long> selected_case_id() const;
    QWidget* message_parent(QWidget* parent) const;
    void set_status(const QString& text) const;

    ui::PageContext& context_;
    CasesWorkspace& cases_;
    DialogRunner run_dialog_ = exec_dialog;
    std::optional<long long> shown_case_id_;
    QComboBox* case_selector_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    record_table::VectorTableModel<cases::TimeEntryRecord>* model_ = nullptr;
    record_table::RecordTableView* table_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* edit_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* export_button_ = nullptr;
};

}  // namespace qv::records_ui
