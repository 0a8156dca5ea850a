#pragma once
// The small shared pieces that list cases in the user interface: selectors, the Cases list and
// read-only table cells.
#include <QString>
#include <QVariant>
#include <optional>

class QComboBox;
class QListWidget;
class QTableWidget;
class QTableWidgetItem;

namespace SQLite {
class Database;
}

namespace qv::records_ui {

// The data of the "Unlinked" entry of populate_case_dropdown.
inline constexpr char UNLINKED_CASE_DATA[] = "__unlinked__";

// A case chosen in a list or selector.
struct SelectedCase {
    long long id = 0;
    QString name;
};

// Clears the selector and adds one item per case (text the name, data the id) in name order.
void add_case_options_to_dropdown(QComboBox* dropdown, SQLite::Database& db);

// Clears the selector; adds "All cases" (no data) when `include_all`, "Unlinked" (data
// UNLINKED_CASE_DATA) when `include_unlinked`, "No linked case" (no data) when not
// `include_all`; then the cases as add_case_options_to_dropdown does.
void populate_case_dropdown(QComboBox* dropdown, SQLite::Database& db, bool include_all = false,
                            bool include_unlinked = false);

// The case id a selector item carries, if any.
std::optional<long long> case_id_of(const QVariant& data);

// Index of the first item of the selector carrying `case_id`, or -1.
int find_case_in_dropdown(const QComboBox* dropdown, long long case_id);

// Puts a read-only cell into the table: empty for a null value, else the value's text; returns
// the cell (owned by the table).
QTableWidgetItem* set_table_item(QTableWidget* table, int row, int column, const QVariant& value);

// Refills the Cases list with the cases matching `search` (see cases::search_case_rows; the text
// is trimmed here). Each item shows the name and carries the id (Qt::UserRole).
void load_cases(QListWidget* list, SQLite::Database& db, const QString& search);

// (id, name) of the list's current item; nullopt when none is selected.
std::optional<SelectedCase> get_selected_case(const QListWidget* list);

}  // namespace qv::records_ui
