/*
 * Backs the record tables with a model and a view. The model maps each shown row to a stored row:
 * without a filter they are the same, and with one `shown_` lists the kept stored rows, rebuilt
 * inside every reset. Cell text and the other roles come from the subclass hooks, and only for
 * cells in range. The view listens for the model's reset signals: before a reset it remembers the
 * ids of the selected records, and after it selects their new rows. It also turns tooltip events
 * into tooltips for cells that are cut short.
 */
#include "ui/record_table.h"

#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QToolTip>

#include <algorithm>
#include <unordered_set>

namespace qv::record_table {

namespace {

// Room the style sheet's cell padding takes from a cell's text.
constexpr int CELL_TEXT_PADDING = 16;

}  // namespace

RecordTableModel::RecordTableModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

// A valid parent means a cell, and cells have no children, so the table stays flat. While a filter
// is set, the count is that of `shown_`, even when it is 0.
int RecordTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    return keep_ ? static_cast<int>(shown_.size()) : stored_rows();
}

int RecordTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size()) {
        return headers_.at(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// With a filter that kept stored rows 2 and 5, shown row 1 maps to 5 and shown row 2 is out of
// range, so it gives -1.
int RecordTableModel::stored_row(int row) const {
    if (row < 0 || row >= rowCount()) {
        return -1;
    }
    return keep_ ? shown_[static_cast<std::size_t>(row)] : row;
}

// An invalid index, or a row or column out of range, gives a null QVariant. DisplayRole goes to
// `stored_text` and every other role to `stored_data`.
QVariant RecordTableModel::data(const QModelIndex& index, int role) const {
    const int stored = index.isValid() ? stored_row(index.row()) : -1;
    if (stored < 0 || index.column() >= columnCount()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return stored_text(stored, index.column());
    }
    return stored_data(stored, index.column(), role);
}

// Cells can be selected but never edited.
Qt::ItemFlags RecordTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

QVariant RecordTableModel::stored_data(int, int, int) const {
    return {};
}

std::optional<long long> RecordTableModel::id_at(int row) const {
    const int stored = stored_row(row);
    return stored < 0 ? std::nullopt : std::optional<long long>(stored_id(stored));
}

// The column is checked here because callers pass any column, not just model indexes.
QString RecordTableModel::text(int row, int column) const {
    const int stored = stored_row(row);
    return stored < 0 || column < 0 || column >= columnCount() ? QString() : stored_text(stored, column);
}

// The reset wraps the change so that views drop their old indexes, and it fires the view's
// remember/restore of the selection. An empty function clears the filter: `shown_` stays empty and
// rowCount falls back to the stored rows.
void RecordTableModel::set_filter(std::function<bool(int)> keep) {
    beginResetModel();
    keep_ = std::move(keep);
    rebuild_filter();
    endResetModel();
}

// `keep_` is called once per stored row, in order, so `shown_` is in ascending stored order.
// `replace_rows` runs this as well, so the filter is applied again to new rows.
void RecordTableModel::rebuild_filter() {
    shown_.clear();
    if (!keep_) {
        return;
    }
    const int count = stored_rows();
    for (int stored = 0; stored < count; ++stored) {
        if (keep_(stored)) {
            shown_.push_back(stored);
        }
    }
}

// A model without a parent becomes the view's child and is deleted with it; a model that has a
// parent keeps its owner.
RecordTableView::RecordTableView(RecordTableModel* model, QWidget* parent) : QTableView(parent), model_(model) {
    if (model_->parent() == nullptr) {
        model_->setParent(this);
    }
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    // Every row has the same height: no row is measured, however many there are.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Connected after the view's and the selection model's own reset handling, so the selection
    // is put back once both have cleared it.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this]() { remember_selection(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this]() { restore_selection(); });
}

// selectedRows lists only fully selected rows, not in row order; sorting puts the ids in row
// order. Rows without an id are skipped.
std::vector<long long> RecordTableView::selected_ids() const {
    std::vector<long long> ids;
    if (selectionModel() == nullptr) {
        return ids;
    }
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : rows) {
        if (const auto id = model_->id_at(index.row())) {
            ids.push_back(*id);
        }
    }
    return ids;
}

// A current row counts only when it is also selected; otherwise the first selected row in row
// order is used.
std::optional<long long> RecordTableView::selected_id() const {
    if (selectionModel() == nullptr) {
        return std::nullopt;
    }
    const QModelIndex current = currentIndex();
    if (current.isValid() && selectionModel()->isRowSelected(current.row(), QModelIndex())) {
        return model_->id_at(current.row());
    }
    const std::vector<long long> ids = selected_ids();
    return ids.empty() ? std::nullopt : std::optional<long long>(ids.front());
}

// A linear scan that returns the first matching row. A row with no id (nullopt) never equals `id`.
int RecordTableView::row_of(long long id) const {
    const int rows = model_->rowCount();
    for (int row = 0; row < rows; ++row) {
        if (model_->id_at(row) == id) {
            return row;
        }
    }
    return -1;
}

bool RecordTableView::select_id(long long id) {
    const int row = row_of(id);
    if (row < 0) {
        return false;
    }
    setCurrentCell(row, 0);
    return true;
}

int RecordTableView::currentRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

// With 4 columns and columns 0 and 1 hidden, column 0 becomes 2. If every column from `column` on
// is hidden, `column` is used as given. A row out of range leaves the selection unchanged;
// otherwise the whole row replaces the selection.
void RecordTableView::setCurrentCell(int row, int column) {
    // The first shown column, so a hidden id column does not take the current cell.
    int shown_column = column;
    while (shown_column < model_->columnCount() && isColumnHidden(shown_column)) {
        ++shown_column;
    }
    if (shown_column >= model_->columnCount()) {
        shown_column = column;
    }
    const QModelIndex index = model_->index(row, shown_column);
    if (!index.isValid()) {
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// This runs on modelAboutToBeReset, while the old rows can still be read. The current id is
// remembered only when its row is selected.
void RecordTableView::remember_selection() {
    remembered_ids_ = selected_ids();
    remembered_current_.reset();
    const QModelIndex current = currentIndex();
    if (current.isValid() && selectionModel()->isRowSelected(current.row(), QModelIndex())) {
        remembered_current_ = model_->id_at(current.row());
    }
}

// The remembered ids are cleared here, so nothing is held from one reset to the next.
void RecordTableView::restore_selection() {
    if (remembered_ids_.empty()) {
        return;
    }
    const std::unordered_set<long long> wanted(remembered_ids_.begin(), remembered_ids_.end());
    remembered_ids_.clear();
    QItemSelection selection;
    int current_row = -1;
    const int rows = model_->rowCount();
    const int last_column = model_->columnCount() - 1;
    // Without columns no index can be built, so nothing is selected.
    for (int row = 0; row < rows && last_column >= 0; ++row) {
        const auto id = model_->id_at(row);
        if (!id || wanted.count(*id) == 0) {
            continue;
        }
        selection.select(model_->index(row, 0), model_->index(row, last_column));
        // The current row is that of the remembered current record if it is still shown, else the
        // first matching row. A remembered current of nullopt never matches.
        if (current_row < 0 || id == remembered_current_) {
            current_row = row;
        }
    }
    // None of the remembered records is shown, so the reset's cleared selection stands.
    if (current_row < 0) {
        return;
    }
    int column = 0;
    // This stops at the last column, which is therefore used when every column is hidden.
    while (column < last_column && isColumnHidden(column)) {
        ++column;
    }
    // The current index is set without touching the selection; then all found rows replace the
    // selection in one call, and the current row is scrolled into view.
    selectionModel()->setCurrentIndex(model_->index(current_row, column), QItemSelectionModel::NoUpdate);
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    scrollTo(model_->index(current_row, column));
}

// The model's own tooltip comes first. Otherwise, with text 150 px wide, 150 + 16 = 166 > a 160 px
// cell, so the whole text is shown; at 140 px, 156 fits and there is no tooltip.
QString RecordTableView::tooltip_for(const QModelIndex& index) const {
    if (!index.isValid()) {
        return {};
    }
    const QString own = index.data(Qt::ToolTipRole).toString();
    if (!own.isEmpty()) {
        return own;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool cut = viewport()->fontMetrics().horizontalAdvance(text) + CELL_TEXT_PADDING > visualRect(index).width();
    return cut ? text : QString();
}

// With an empty tip, any tooltip shown is hidden and true is returned, so QTableView shows none of
// its own. Passing the cell's rect hides the tooltip once the pointer leaves that cell.
bool RecordTableView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) {
        return QTableView::viewportEvent(event);
    }
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString tip = tooltip_for(index);
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
    return true;
}

}  // namespace qv::record_table
