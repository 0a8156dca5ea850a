#pragma once
// Lists of records shown as tables: a model over the rows a query returned, and a view that keeps
// its selection on the same records (by id) when the rows are replaced or filtered.
//
// The model keeps the rows as they were read and formats a cell only when the view asks for it,
// so a refill costs the query plus one model reset, however many rows there are; only the rows on
// screen are ever turned into text.
#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace qv::record_table {

class RecordTableModel : public QAbstractTableModel {
public:
    explicit RecordTableModel(QStringList headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The record id and cell text of a shown row (after the filter); nullopt / empty out of range.
    std::optional<long long> id_at(int row) const;
    QString text(int row, int column) const;
    // The stored row a shown row stands for; -1 out of range.
    int stored_row(int row) const;
    int stored_row_count() const { return stored_rows(); }

    // Shows only the stored rows `keep` accepts (all of them without a filter). The view keeps
    // its selection on the records that stay.
    void set_filter(std::function<bool(int stored_row)> keep);

protected:
    virtual int stored_rows() const = 0;
    virtual long long stored_id(int stored_row) const = 0;
    virtual QString stored_text(int stored_row, int column) const = 0;
    // Other roles of a cell (colour, alignment, tooltip, accessible description); null for none.
    virtual QVariant stored_data(int stored_row, int column, int role) const;

    // Replaces the stored rows inside one model reset: `change` swaps them in.
    template <class Change>
    void replace_rows(Change&& change) {
        beginResetModel();
        std::forward<Change>(change)();
        rebuild_filter();
        endResetModel();
    }

private:
    void rebuild_filter();

    QStringList headers_;
    std::function<bool(int)> keep_;
    std::vector<int> shown_;  // stored rows in view order, used while a filter is set
};

// A model over a vector of records as the query returned them. `text(record, column)` gives the
// cell text; `data(record, column, role)`, when given, the other roles.
template <class Record>
class VectorTableModel final : public RecordTableModel {
public:
    using IdOf = std::function<long long(const Record&)>;
    using TextOf = std::function<QString(const Record&, int column)>;
    using DataOf = std::function<QVariant(const Record&, int column, int role)>;

    VectorTableModel(QStringList headers, IdOf id_of, TextOf text_of, DataOf data_of = {},
                     QObject* parent = nullptr)
        : RecordTableModel(std::move(headers), parent),
          id_of_(std::move(id_of)),
          text_of_(std::move(text_of)),
          data_of_(std::move(data_of)) {}

    void set_rows(std::vector<Record> rows) {
        replace_rows([&]() { rows_ = std::move(rows); });
    }
    const std::vector<Record>& rows() const { return rows_; }
    // The record of a shown row; null out of range.
    const Record* record_at(int row) const {
        const int stored = stored_row(row);
        return stored < 0 ? nullptr : &rows_[static_cast<std::size_t>(stored)];
    }

protected:
    int stored_rows() const override { return static_cast<int>(rows_.size()); }
    long long stored_id(int stored) const override { return id_of_(rows_[static_cast<std::size_t>(stored)]); }
    QString stored_text(int stored, int column) const override {
        return text_of_(rows_[static_cast<std::size_t>(stored)], column);
    }
    QVariant stored_data(int stored, int column, int role) const override {
        return data_of_ ? data_of_(rows_[static_cast<std::size_t>(stored)], column, role) : QVariant();
    }

private:
    std::vector<Record> rows_;
    IdOf id_of_;
    TextOf text_of_;
    DataOf data_of_;
};

// A read-only table over a RecordTableModel that selects whole rows. Whenever the model's rows are
// replaced or filtered, the rows of the records selected before are selected again, found by id;
// a record that is gone leaves nothing selected in its place. A cell cut short by its column shows
// its whole text as a tooltip.
class RecordTableView : public QTableView {
public:
    RecordTableView(RecordTableModel* model, QWidget* parent = nullptr);

    RecordTableModel* records() const { return model_; }

    // The ids of the selected rows in row order.
    std::vector<long long> selected_ids() const;
    // The id of the selected row (with several, the current one when it is selected, else the
    // first); nullopt when no row is selected. A current row that is not selected does not count.
    std::optional<long long> selected_id() const;
    // Selects the row of the record and makes it current; false when it is not shown.
    bool select_id(long long id);
    // The shown row of the record; -1 when it is not shown.
    int row_of(long long id) const;

    // The tooltip of a cell: the model's own, else the whole text when the column cuts it; empty
    // for a cell shown in full.
    QString tooltip_for(const QModelIndex& index) const;

    // Row access in the terms of a table of items.
    int rowCount() const { return model_->rowCount(); }
    int columnCount() const { return model_->columnCount(); }
    int currentRow() const;
    void setCurrentCell(int row, int column);
    QString text(int row, int column) const { return model_->text(row, column); }

protected:
    bool viewportEvent(QEvent* event) override;

private:
    void remember_selection();
    void restore_selection();

    RecordTableModel* model_;
    std::vector<long long> remembered_ids_;
    std::optional<long long> remembered_current_;
};

}  // namespace qv::record_table
