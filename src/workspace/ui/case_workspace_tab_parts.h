#pragma once
// The pieces the case workspace's tabs are built from: headings, empty states, tables and
// button rows. Only the tabs' own sources include this.
#include <QStringList>
#include <initializer_list>
#include <map>
#include <optional>
#include <vector>

#include "ui/record_table.h"
#include "workspace/ui/case_workspace_tab_values.h"

class QHBoxLayout;
class QLabel;
class QModelIndex;
class QPushButton;
class QTableView;
class QVBoxLayout;
class QWidget;

namespace qv::case_workspace_tabs::parts {

QLabel* section_heading(const QString& text, QWidget* parent);
// Hidden until show_rows_or_empty_state shows it.
QLabel* empty_state(const QString& text, QWidget* parent);

struct TableSpec {
    QStringList headers;
    QString name;
    QString description;
    int stretch = 0;
    std::map<int, int> widths;
    std::vector<int> hidden;
};

long long id_of(const TabRow& row);
// A model over tab rows whose cells show the text of their values.
record_table::VectorTableModel<TabRow>* value_model(const QStringList& headers, QObject* parent);
record_table::RecordTableView* make_table(const TableSpec& spec, record_table::RecordTableModel* model,
                                          QWidget* parent);
void hide_columns(QTableView* table, std::initializer_list<int> columns);
// The id of an activated row (Enter or double-click); none for a row without one.
std::optional<long long> activated_id(const record_table::RecordTableView* table, const QModelIndex& index);
void show_rows_or_empty_state(QTableView* table, QLabel* empty, bool any);
QPushButton* button(const QString& text, QWidget* parent, QHBoxLayout* row);
QVBoxLayout* tab_layout(QWidget* tab);
// Null or empty text.
bool is_empty_value(const QVariant& value);

}  // namespace qv::case_workspace_tabs::parts
