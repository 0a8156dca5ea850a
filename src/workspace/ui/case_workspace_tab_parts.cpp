/*
 * Builds the shared widgets of the case workspace's tabs and the small steps they repeat. A tab
 * gets its layout from tab_layout, then a heading, a value_model over its rows, a table from
 * make_table and an empty-state label. Whenever its rows change, show_rows_or_empty_state makes
 * exactly one of the table and the label visible. Cells show the text cell_text makes of their
 * values, and each row's id is its first value.
 */
#include "workspace/ui/case_workspace_tab_parts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/table_performance.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::case_workspace_tabs::parts {

QLabel* section_heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text, so a heading containing markup characters is shown exactly as written.
    label->setTextFormat(Qt::PlainText);
    ui_theme::mark_section_heading(label);
    ui_theme::apply_text_role(label, ui_theme::SECTION_TITLE_POINTS, QFont::DemiBold);
    return label;
}

QLabel* empty_state(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    ui_theme::mark_secondary_text(label);
    label->setVisible(false);
    return label;
}

long long id_of(const TabRow& row) {
    // A row with no values, or with a first value that is not numeric, gives 0.
    return row.value(0).toLongLong();
}

record_table::VectorTableModel<TabRow>* value_model(const QStringList& headers, QObject* parent) {
    return new record_table::VectorTableModel<TabRow>(
        headers, id_of, [](const TabRow& row, int column) { return cell_text(row.value(column)); }, {}, parent);
}

record_table::RecordTableView* make_table(const TableSpec& spec, record_table::RecordTableModel* model,
                                          QWidget* parent) {
    auto* table = new record_table::RecordTableView(model, parent);
    table->setAlternatingRowColors(true);
    ui_accessibility::configure_accessible_table(table, spec.name, spec.description);
    // A fixed width never cuts its own header: bold header text is wider in some fonts.
    std::map<int, int> widths = spec.widths;
    // Polish first so the header's style and font are in place before its size hints are read;
    // e.g. a spec width of 90 against a header hint of 104 becomes 104.
    table->horizontalHeader()->ensurePolished();
    for (auto& [column, width] : widths) {
        width = std::max(width, table->horizontalHeader()->sectionSizeHint(column));
    }
    table_performance::configure_responsive_columns(table, spec.stretch, widths);
    for (int column : spec.hidden) {
        table->setColumnHidden(column, true);
    }
    return table;
}

void hide_columns(QTableView* table, std::initializer_list<int> columns) {
    for (int column : columns) {
        table->setColumnHidden(column, true);
    }
}

std::optional<long long> activated_id(const record_table::RecordTableView* table, const QModelIndex& index) {
    // An invalid index gives none; otherwise the view's row number goes to id_at and its result is
    // returned as is.
    return index.isValid() ? table->records()->id_at(index.row()) : std::nullopt;
}

void show_rows_or_empty_state(QTableView* table, QLabel* empty, bool any) {
    table->setVisible(any);
    empty->setVisible(!any);
}

QPushButton* button(const QString& text, QWidget* parent, QHBoxLayout* row) {
    auto* b = new QPushButton(text, parent);
    row->addWidget(b);
    return b;
}

QVBoxLayout* tab_layout(QWidget* tab) {
    auto* layout = new QVBoxLayout(tab);
    layout->setSpacing(ui_theme::SPACE_STANDARD);
    return layout;
}

bool is_empty_value(const QVariant& value) {
    // Only QString values are tested for emptiness, so 0, false or a string of spaces all count as
    // present.
    return value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
}

}  // namespace qv::case_workspace_tabs::parts
